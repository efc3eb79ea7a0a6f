#include "diskimage/output_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "diskimage/windows_path.h"

std::size_t FolderLength(const char* path) {
  std::size_t folder = 0;
  for (std::size_t i = 0; path[i] != '\0'; ++i) {
    if (path[i] == '/'
#ifdef _WIN32
        || path[i] == '\\' || path[i] == ':'
#endif
    ) {
      folder = i + 1;
    }
  }
  return folder;
}

namespace {

#ifdef _WIN32
bool FullWidePath(const char* path, wchar_t* out, DWORD size) {
  wchar_t wide[kMaxPathSize];
  if (!WidePath(path, wide, kMaxPathSize)) return false;
  const DWORD length = GetFullPathNameW(wide, size, out, nullptr);
  if (length == 0 || length >= size) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

// Opens `path` (UTF-8) through the wide-character call.
int OpenWide(const char* path, int flags) {
  wchar_t wide[kMaxPathSize];
  if (!WidePath(path, wide, kMaxPathSize)) return -1;
  return _wopen(wide, flags | _O_BINARY, _S_IREAD | _S_IWRITE);
}
#endif

}  // namespace

OutputFile::~OutputFile() {
  if (fd >= 0) Close();
}

bool OutputFile::Failed() {
  error = errno != 0 ? errno : EIO;
  return false;
}

bool OutputFile::Create(const char* name) { return CreateNamed(name, false); }

bool OutputFile::CreateNew(const char* name) { return CreateNamed(name, true); }

bool OutputFile::CreateNamed(const char* name, bool exclusive) {
  if (std::strlen(name) >= sizeof path) {
    errno = ENAMETOOLONG;
    return Failed();
  }
  std::strcpy(path, name);
#ifdef _WIN32
  fd = OpenWide(name, _O_WRONLY | _O_CREAT | (exclusive ? _O_EXCL : _O_TRUNC));
#else
  fd = open(name, O_WRONLY | O_CREAT | (exclusive ? O_EXCL : O_TRUNC) | O_CLOEXEC, 0666);
#endif
  return fd >= 0 || Failed();
}

bool OutputFile::CreateBeside(const char* target, const char* tag) {
  const std::size_t folder = FolderLength(target);
  const int length = std::snprintf(path, sizeof path, "%.*s.%s.%s-XXXXXX", static_cast<int>(folder),
                                   target, target + folder, tag);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) {
    errno = ENAMETOOLONG;
    return Failed();
  }
#ifdef _WIN32
  // No mkstemp: names are tried until one is new.
  char* suffix = path + length - 6;
  unsigned seed =
      static_cast<unsigned>(GetTickCount()) ^ static_cast<unsigned>(GetCurrentProcessId());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::snprintf(suffix, 7, "%06X",
                  (seed + static_cast<unsigned>(attempt) * 2654435761u) & 0xFFFFFFu);
    fd = OpenWide(path, _O_WRONLY | _O_CREAT | _O_EXCL);
    if (fd >= 0 || errno != EEXIST) break;
  }
#else
  fd = mkstemp(path);
#endif
  return fd >= 0 || Failed();
}

bool OutputFile::Write(const std::uint8_t* bytes, std::int64_t count) {
  while (count > 0) {
    const unsigned piece = count > (1 << 30) ? 1u << 30 : static_cast<unsigned>(count);
#ifdef _WIN32
    const int done = _write(fd, bytes, piece);
#else
    const ssize_t done = write(fd, bytes, piece);
    if (done < 0 && errno == EINTR) continue;
#endif
    if (done < 0) return Failed();
    if (done == 0) {
      errno = EIO;
      return Failed();
    }
    bytes += done;
    count -= done;
  }
  return true;
}

bool OutputFile::Sync() {
#ifdef _WIN32
  return _commit(fd) == 0 || Failed();
#else
  return fsync(fd) == 0 || Failed();
#endif
}

bool OutputFile::SetMode(std::uint32_t mode) {
#ifdef _WIN32
  (void)mode;
  return true;
#else
  return fchmod(fd, static_cast<mode_t>(mode & 07777u)) == 0 || Failed();
#endif
}

bool OutputFile::Close() {
#ifdef _WIN32
  const bool closed = _close(fd) == 0;
#else
  // The descriptor is gone whatever close says; the data may not be.
  const bool closed = close(fd) == 0;
#endif
  fd = -1;
  return closed || Failed();
}

bool RemoveFile(const char* path) {
#ifdef _WIN32
  wchar_t wide[kMaxPathSize];
  return WidePath(path, wide, kMaxPathSize) && _wremove(wide) == 0;
#else
  return std::remove(path) == 0;
#endif
}

bool RenameOver(const char* from, const char* to) {
#ifdef _WIN32
  // The C library's rename refuses to replace an existing file here.
  wchar_t wideFrom[kMaxPathSize];
  wchar_t wideTo[kMaxPathSize];
  if (!FullWidePath(from, wideFrom, kMaxPathSize) || !FullWidePath(to, wideTo, kMaxPathSize)) {
    return false;
  }
  if (!MoveFileExW(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    errno = ErrnoOfLastError();
    return false;
  }
  return true;
#else
  return std::rename(from, to) == 0;
#endif
}

#ifndef _WIN32
namespace {

// A descriptor of the folder of `path`, or -1.
int OpenFolderOf(const char* path) {
  char folder[kMaxPathSize];
  const std::size_t length = FolderLength(path);
  if (length >= sizeof folder) {
    errno = ENAMETOOLONG;
    return -1;
  }
  if (length == 0) {
    std::strcpy(folder, ".");
  } else {
    std::memcpy(folder, path, length);
    folder[length] = '\0';
  }
  return open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Syncs the folder `fd` and closes it; errno is the sync's reason first.
bool SyncAndClose(int fd) {
  const bool synced = fsync(fd) == 0;
  const int error = errno;
  const bool closed = close(fd) == 0;
  if (!synced) errno = error;
  return synced && closed;
}

}  // namespace
#endif

FolderLock::~FolderLock() {
#ifndef _WIN32
  if (fd >= 0) close(fd);
#endif
}

bool FolderLock::Take(const char* path) {
#ifdef _WIN32
  (void)path;
  return true;
#else
  fd = OpenFolderOf(path);
  if (fd < 0) {
    error = errno;
    return false;
  }
  int locked;
  do {
    locked = flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    error = errno;
    close(fd);
    fd = -1;
    return false;
  }
  return true;
#endif
}

bool FolderLock::SyncAndRelease() {
#ifdef _WIN32
  return true;
#else
  // The close lets go of the lock, whatever the sync says.
  const int folder = fd;
  fd = -1;
  if (folder >= 0 && SyncAndClose(folder)) return true;
  error = folder >= 0 ? errno : EBADF;
  return false;
#endif
}

bool ResolvePath(const char* path, char* out, std::size_t size) {
#ifdef _WIN32
  wchar_t full[kMaxPathSize];
  if (!FullWidePath(path, full, kMaxPathSize)) return false;
  if (WideCharToMultiByte(CP_UTF8, 0, full, -1, out, static_cast<int>(size), nullptr, nullptr) ==
      0) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
#else
  char resolved[PATH_MAX];
  if (realpath(path, resolved) == nullptr) return false;
  if (std::strlen(resolved) >= size) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::strcpy(out, resolved);
  return true;
#endif
}

#ifndef _WIN32
namespace {

// The new file a signal must remove. The handler reads it only while
// `removable` is set, so that a path half copied is never unlinked.
char removablePath[kMaxPathSize];
volatile std::sig_atomic_t removable = 0;

// Only async-signal-safe calls: unlink, signal and raise. The signal is
// blocked while its handler runs, so the one raised here ends the process
// with the default disposition as soon as the handler returns.
extern "C" void RemoveAndRaise(int number) {
  if (removable != 0) unlink(removablePath);
  std::signal(number, SIG_DFL);
  std::raise(number);
}

void CatchEndingSignals() {
  std::signal(SIGXFSZ, SIG_IGN);
  static const int kEnding[] = {SIGINT, SIGTERM, SIGHUP};
  for (const int number : kEnding) {
    struct sigaction action {};
    // A signal ignored by whoever started the process (nohup) stays ignored.
    if (sigaction(number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action.sa_handler = RemoveAndRaise;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
  }
}

void SetRemovable(const char* path) {
  removable = 0;
  if (path == nullptr || std::strlen(path) >= sizeof removablePath) return;
  std::strcpy(removablePath, path);
  removable = 1;
}

}  // namespace
#endif

bool Replacement::Fail(Step step, int reason) {
  failed = step;
  error = reason;
  return false;
}

bool Replacement::Begin(const char* targetPath, const FileInfo& originalInfo, const char* tag) {
  target = targetPath;
  original = originalInfo;
  failed = Step::kNone;
  error = 0;
#ifndef _WIN32
  CatchEndingSignals();
#endif
  pending = file.CreateBeside(target, tag);
  if (!pending) return Fail(Step::kCreate, file.Error());
#ifndef _WIN32
  SetRemovable(file.Path());
#endif
  // Until the new file has the target's owner and group, no one else may
  // read it; its own bits come with the rest of its rights.
  if (!file.SetMode(original.mode & 0700u)) return Fail(Step::kMode, file.Error());
  return true;
}

bool Replacement::Write(const std::uint8_t* bytes, std::int64_t count) {
  return file.Write(bytes, count) || Fail(Step::kWrite, file.Error());
}

bool Replacement::Finish() {
  // After the last write, which clears setuid, setgid and file capabilities.
  switch (KeepRights(target, original, file.Descriptor(), acceptChanges, change)) {
    case Kept::kAll:
      break;
    case Kept::kChanged:
      return Fail(Step::kRights, change.reason);
    case Kept::kFailed:
      return Fail(Step::kKeep, errno);
  }
  // A close that fails may have lost data, as a failed sync has.
  if (!file.Sync() || !file.Close()) return Fail(Step::kFinish, file.Error());
  return true;
}

bool Replacement::Commit() {
  FileInfo now;
  if (!InfoOfPath(target, now)) return Fail(Step::kCheck, errno);
  if (!Untouched(original, now)) return Fail(Step::kChanged, 0);
  if (!RenameOver(file.Path(), target)) return Fail(Step::kRename, errno);
  pending = false;
#ifndef _WIN32
  SetRemovable(nullptr);
#endif
  return true;
}

bool Replacement::Abandon() {
  if (file.IsOpen()) file.Close();
  if (!pending) return true;
  const bool removed = RemoveFile(file.Path());
  const int reason = errno;
#ifndef _WIN32
  SetRemovable(nullptr);
#endif
  if (!removed) return Fail(Step::kRemove, reason);
  pending = false;
  return true;
}
