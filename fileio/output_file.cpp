/*
 * Does the share of OutputFile that is the same on each platform: it forms names, checks what was
 * opened and loops until all bytes are written. CreateNamed, CreateUnique, WriteSome and Close do
 * the system's part, and Failed copies errno into `error` before later calls can change it.
 */
#include "fileio/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fileio/file_path.h"

OutputFile::~OutputFile() {
  if (fd >= 0) Close();
}

bool OutputFile::Failed() {
  error = errno != 0 ? errno : EIO;
  return false;
}

bool OutputFile::CreateRegular(const char* name) {
  refused = FileType::kRegular;
  info = FileInfo{};
  if (!CreateNamed(name, false)) {
    errno = error;
    return false;
  }
  // Asked of the descriptor, not the name, so the answer is about the very file that was opened.
  bool ok = InfoOfDescriptor(fd, info);
  if (ok && info.type != FileType::kRegular) {
    refused = info.type;
    errno = EINVAL;
    ok = false;
  }
  if (ok) return true;
  Failed();
  // Close may fail as well and overwrite `error`, so the first reason is set aside and put back.
  const int reason = error;
  Close();
  error = errno = reason;
  return false;
}

bool OutputFile::CreateNew(const char* name) { return CreateNamed(name, true); }

std::size_t TemporaryNameBytes(const char* name, const char* tag) {
  const std::size_t length = std::strlen(name);
  const std::size_t around = std::strlen(tag) + 9;  // the dots, "-" and the six characters
  if (length + around <= kMaxNameBytes) return length;
  // name[kept] is the first byte dropped: if byte 243 is the second of a two-byte character,
  // `kept` falls to 242 and the whole character goes.
  std::size_t kept = kMaxNameBytes > around ? kMaxNameBytes - around : 0;
  // A continuation byte of UTF-8 is 10xxxxxx.
  while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0u) == 0x80u) --kept;
  return kept;
}

bool OutputFile::CreateBeside(const char* target, const char* tag, std::uint32_t mode) {
  const std::size_t folder = FolderLength(target);
  const char* name = target + folder;
  const int length =
      std::snprintf(path, sizeof path, "%.*s.%.*s.%s-XXXXXX", static_cast<int>(folder), target,
                    static_cast<int>(TemporaryNameBytes(name, tag)), name, tag);
  // snprintf returns the length the whole path needed, so a cut path shows here.
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) {
    errno = ENAMETOOLONG;
    return Failed();
  }
  return CreateUnique(mode) || Failed();
}

bool OutputFile::Write(const std::uint8_t* bytes, std::int64_t count) {
  while (count > 0) {
    const unsigned piece = count > (1 << 30) ? 1u << 30 : static_cast<unsigned>(count);
    const std::int64_t done = WriteSome(bytes, piece);
    if (done < 0) return Failed();
    // No progress without an error would otherwise repeat this loop forever.
    if (done == 0) {
      errno = EIO;
      return Failed();
    }
    bytes += done;
    count -= done;
  }
  return true;
}
