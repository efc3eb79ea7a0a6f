#include "diskimage/byte_file.h"

#include <cerrno>
#include <cstring>

#include "diskimage/d88_format.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  bool isDirectory = false;
};

#ifdef _WIN32
bool IdentityOf(HANDLE handle, FileIdentity& id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return false;
  id.device = info.dwVolumeSerialNumber;
  id.inode = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  id.size = static_cast<std::int64_t>(static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 |
                                      info.nFileSizeLow);
  id.isDirectory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

bool IdentityOfStream(std::FILE* stream, FileIdentity& id) {
  return IdentityOf(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), id);
}

bool IdentityOfPath(const char* path, FileIdentity& id) {
  // Opening for no access at all still reads the identity, and
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too.
  const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool ok = IdentityOf(handle, id);
  CloseHandle(handle);
  return ok;
}
#else
void IdentityOf(const struct stat& st, FileIdentity& id) {
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::int64_t>(st.st_size);
  id.isDirectory = S_ISDIR(st.st_mode);
}

bool IdentityOfStream(std::FILE* stream, FileIdentity& id) {
  struct stat st;
  if (fstat(fileno(stream), &st) != 0) return false;
  IdentityOf(st, id);
  return true;
}

bool IdentityOfPath(const char* path, FileIdentity& id) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  IdentityOf(st, id);
  return true;
}
#endif

}  // namespace

bool ByteFile::Open(const char* path) {
  Close();
  stream = std::fopen(path, "rb");
  if (stream == nullptr) return false;
  FileIdentity id;
  errno = 0;
  if (!IdentityOfStream(stream, id) || id.isDirectory) {
    const int error = id.isDirectory ? EISDIR : errno != 0 ? errno : EIO;
    Close();
    errno = error;
    return false;
  }
  size = id.size;
  device = id.device;
  inode = id.inode;
  // The object's own buffer does the buffering; a second one in the stream
  // would only copy every byte twice.
  std::setvbuf(stream, nullptr, _IONBF, 0);
  position = 0;
  seekOrigin = 0;
  streamPosition = 0;
  bufferStart = 0;
  bufferLength = 0;
  return true;
}

bool ByteFile::IsSameFile(const char* path) const {
  FileIdentity id;
  return stream != nullptr && IdentityOfPath(path, id) && id.device == device && id.inode == inode;
}

void ByteFile::Close() {
  if (stream != nullptr) std::fclose(stream);
  stream = nullptr;
  bufferLength = 0;
}

bool ByteFile::MoveTo(std::int64_t offset) {
  if (offset < 0 || offset > kMaxFileOffset) {
    position = -1;
    return false;
  }
  position = offset;
  return true;
}

bool ByteFile::Seek(std::int64_t offset) {
  if (!MoveTo(offset)) return false;
  seekOrigin = offset;
  return true;
}

// A skip is part of the scan, not a new start: the seek origin stays.
bool ByteFile::Skip(std::int64_t count) { return position >= 0 && MoveTo(position + count); }

bool ByteFile::Fill() {
  // A scan that runs out of the buffer refills from where it was sought, when
  // that is near, so the next lookup of the same track, which seeks there
  // again, finds the whole track buffered instead of refilling twice.
  const std::int64_t start =
      seekOrigin <= position && position - seekOrigin < kBufferSize / 2 ? seekOrigin : position;
  if (streamPosition != start) {
    if (std::fseek(stream, static_cast<long>(start), SEEK_SET) != 0) {
      streamPosition = -1;
      return false;
    }
    streamPosition = start;
  }
  const std::size_t got = std::fread(buffer, 1, sizeof buffer, stream);
  if (got < sizeof buffer) std::clearerr(stream);
  streamPosition += static_cast<std::int64_t>(got);
  // A read that delivers nothing (the end of the file, as the directory walk
  // meets it) leaves the buffer as it was, still good for what comes next.
  if (got == 0) return false;
  bufferStart = start;
  bufferLength = static_cast<std::int32_t>(got);
  return position < bufferStart + bufferLength;
}

std::int32_t ByteFile::Read(std::uint8_t* dest, std::int32_t count) {
  if (stream == nullptr || position < 0 || count <= 0) return 0;
  std::int32_t done = 0;
  while (done < count) {
    const std::int64_t end = bufferStart + bufferLength;
    if (position < bufferStart || position >= end) {
      if (!Fill()) break;
      continue;
    }
    std::int64_t piece = end - position;
    if (piece > count - done) piece = count - done;
    std::memcpy(dest + done, buffer + (position - bufferStart), static_cast<std::size_t>(piece));
    done += static_cast<std::int32_t>(piece);
    position += piece;
  }
  return done;
}
