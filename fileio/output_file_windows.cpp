#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "diskimage/windows_path.h"
#include "fileio/output_file.h"

namespace {

// Opens `path` (UTF-8) through the wide-character call.
int OpenWide(const char* path, int flags) {
  wchar_t wide[kMaxPathSize];
  if (!WidePath(path, wide, kMaxPathSize)) return -1;
  _doserrno = 0;
  const int fd = _wopen(wide, flags | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) errno = ErrnoOfLibraryCall();
  return fd;
}

}  // namespace

bool OutputFile::CreateNamed(const char* name, bool exclusive) {
  if (std::strlen(name) >= sizeof path) {
    errno = ENAMETOOLONG;
    return Failed();
  }
  std::strcpy(path, name);
  // Nothing here waits: a pipe's name opens or fails at once.
  fd = OpenWide(name, _O_WRONLY | _O_CREAT | (exclusive ? _O_EXCL : 0));
  return fd >= 0 || Failed();
}

// Windows keeps no permission bits: the folder's ACL is inherited.
bool OutputFile::CreateUnique(std::uint32_t) {
  // No mkstemp: names are tried until one is new.
  char* suffix = path + std::strlen(path) - 6;
  unsigned seed =
      static_cast<unsigned>(GetTickCount()) ^ static_cast<unsigned>(GetCurrentProcessId());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::snprintf(suffix, 7, "%06X",
                  (seed + static_cast<unsigned>(attempt) * 2654435761u) & 0xFFFFFFu);
    fd = OpenWide(path, _O_WRONLY | _O_CREAT | _O_EXCL);
    if (fd >= 0 || errno != EEXIST) break;
  }
  return fd >= 0;
}

std::int64_t OutputFile::WriteSome(const std::uint8_t* bytes, unsigned count) {
  return _write(fd, bytes, count);
}

bool OutputFile::Truncate() { return _chsize(fd, 0) == 0 || Failed(); }

bool OutputFile::Sync() { return _commit(fd) == 0 || Failed(); }

// Windows keeps no permission bits to set.
bool OutputFile::SetMode(std::uint32_t) { return true; }

bool OutputFile::Close() {
  const bool closed = _close(fd) == 0;
  fd = -1;
  return closed || Failed();
}

bool PublishNew(const char* from, const char* to, bool& fromLeft) {
  fromLeft = false;
  wchar_t wideFrom[kMaxPathSize];
  wchar_t wideTo[kMaxPathSize];
  if (!WidePath(from, wideFrom, kMaxPathSize) || !WidePath(to, wideTo, kMaxPathSize)) return false;
  // Without MOVEFILE_REPLACE_EXISTING a name that is taken fails the move.
  if (MoveFileExW(wideFrom, wideTo, MOVEFILE_WRITE_THROUGH)) return true;
  errno = ErrnoOfLastError();
  return false;
}

bool RemoveFile(const char* path) {
  wchar_t wide[kMaxPathSize];
  if (!WidePath(path, wide, kMaxPathSize)) return false;
  _doserrno = 0;
  if (_wremove(wide) == 0) return true;
  errno = ErrnoOfLibraryCall();
  return false;
}
