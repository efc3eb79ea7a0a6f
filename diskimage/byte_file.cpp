#include "diskimage/byte_file.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "diskimage/d88_format.h"
#include "diskimage/file_info.h"
#include "diskimage/windows_path.h"

bool ByteFile::Open(const char* path) {
  Close();
#ifdef _WIN32
  wchar_t wide[kMaxPathSize];
  if (!WidePath(path, wide, kMaxPathSize)) return false;
  _doserrno = 0;
  stream = _wfopen(wide, L"rb");
  if (stream == nullptr) errno = ErrnoOfLibraryCall();
#else
  stream = std::fopen(path, "rb");
#endif
  if (stream == nullptr) return false;
  return Start();
}

bool ByteFile::OpenRegular(const char* path, Sharing sharing) {
  Close();
  refused = FileType::kRegular;
#ifdef _WIN32
  // Nothing here waits: a pipe's name opens or fails at once.
  wchar_t wide[kMaxPathSize];
  if (!WidePath(path, wide, kMaxPathSize)) return false;
  _doserrno = 0;
  const int fd = _wsopen(wide, _O_RDONLY | _O_BINARY,
                         sharing == Sharing::kNoWriters ? _SH_DENYWR : _SH_DENYNO);
  if (fd < 0) {
    const int reason = ErrnoOfLibraryCall();
    // A folder does not open here as a file, as it does elsewhere: it is
    // refused for what it is all the same, not as a lack of rights.
    FileInfo named;
    if (reason == EACCES && InfoOfPath(path, named) && named.type != FileType::kRegular) {
      refused = named.type;
      errno = EINVAL;
    } else {
      errno = reason;
    }
    return false;
  }
#else
  (void)sharing;
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
#endif
  if (fd < 0) return false;
  FileInfo opened;
  bool ok = InfoOfDescriptor(fd, opened);
  if (ok && opened.type != FileType::kRegular) {
    refused = opened.type;
    errno = EINVAL;
    ok = false;
  }
#ifdef _WIN32
  if (ok) stream = _fdopen(fd, "rb");
#else
  // A regular file never waits; the flag is taken off all the same, so that
  // the stream reads as Open's does.
  const int flags = ok ? fcntl(fd, F_GETFL) : -1;
  if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) stream = fdopen(fd, "rb");
#endif
  if (stream == nullptr) {
    const int reason = errno;
#ifdef _WIN32
    _close(fd);
#else
    close(fd);
#endif
    errno = reason;
    return false;
  }
  return Start();
}

bool ByteFile::Start() {
  if (!InfoOfStream(stream, info) || info.isDirectory) {
    const int reason = info.isDirectory ? EISDIR : errno;
    Close();
    errno = reason;
    return false;
  }
  // The object's own buffer does the buffering; a second one in the stream
  // would only copy every byte twice.
  std::setvbuf(stream, nullptr, _IONBF, 0);
  error = 0;
  position = 0;
  seekOrigin = 0;
  streamPosition = 0;
  bufferStart = 0;
  bufferLength = 0;
  return true;
}

bool ByteFile::IsSameFile(const char* path) const {
  FileInfo other;
  return stream != nullptr && InfoOfPath(path, other) && SameFile(other, info);
}

int ByteFile::Descriptor() const {
  if (stream == nullptr) return -1;
#ifdef _WIN32
  return _fileno(stream);
#else
  return fileno(stream);
#endif
}

bool ByteFile::Close() {
  const bool closed = stream == nullptr || std::fclose(stream) == 0;
  error = closed ? 0 : errno;
  stream = nullptr;
  bufferLength = 0;
  info = FileInfo{};
  return closed;
}

bool ByteFile::MoveTo(std::int64_t offset) {
  if (offset < 0 || offset > kMaxFileOffset) {
    position = -1;
    return false;
  }
  position = offset;
  return true;
}

void ByteFile::SetFirstRead(std::int32_t bytes) {
  firstRead = bytes < 1 ? 1 : bytes > kBufferSize ? kBufferSize : bytes;
}

bool ByteFile::Seek(std::int64_t offset) {
  if (!MoveTo(offset)) return false;
  seekOrigin = offset;
  return true;
}

bool ByteFile::SeekFar(std::int64_t offset) {
  if (offset < 0) {
    position = -1;
    return false;
  }
  position = seekOrigin = offset;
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
    // A long has 32 bits on Windows, and SeekFar reaches past them.
#ifdef _WIN32
    if (_fseeki64(stream, start, SEEK_SET) != 0) {
#else
    if (fseeko(stream, static_cast<off_t>(start), SEEK_SET) != 0) {
#endif
      error = errno;
      streamPosition = -1;
      return false;
    }
    streamPosition = start;
  }
  // errno is cleared so that a reason left by an earlier call is not taken
  // for this one's, and put back after a good read: no library call clears
  // it, and callers may still need what it held.
  // A scan that reads on, from where the last read started or ended, asks
  // for twice as much; a refill from where the scan was sought reaches past
  // where it stands.
  std::int64_t ask = firstRead;
  if (bufferLength > 0 && (start == bufferStart || start == bufferStart + bufferLength)) {
    ask = 2 * static_cast<std::int64_t>(bufferLength);
  }
  if (ask < position - start + firstRead) ask = position - start + firstRead;
  const std::size_t size = static_cast<std::size_t>(ask < kBufferSize ? ask : kBufferSize);
  const int before = errno;
  errno = 0;
  const std::size_t got = std::fread(buffer, 1, size, stream);
  if (got < size && std::ferror(stream)) {
    error = errno != 0 ? errno : EIO;
    // The stream forgets its error so that the next read tries again; the
    // reason stays here for the caller to report.
    std::clearerr(stream);
  } else {
    if (got < size) std::clearerr(stream);
    errno = before;
  }
  streamPosition += static_cast<std::int64_t>(got);
  // A read that delivers nothing (the end of the file, as the directory walk
  // meets it) leaves the buffer as it was, still good for what comes next.
  if (got == 0) return false;
  bufferStart = start;
  bufferLength = static_cast<std::int32_t>(got);
  return position < bufferStart + bufferLength;
}

std::int32_t ByteFile::ReadOn(std::uint8_t* dest, std::int32_t count) {
  error = 0;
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
