#include "fileio/output_file.h"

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

#include <cwchar>
#else
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#define D88_SWAPS_FILES 1
#include <stdio.h>  // renameat2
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

constexpr DWORD kReadOnly = FILE_ATTRIBUTE_READONLY;

// The attributes a file keeps through a replace. The archive attribute is
// left as a new file has it: set, since the data changed.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool AttributesOf(const char* path, DWORD& attributes) {
  wchar_t wide[kMaxPathSize];
  if (!WidePath(path, wide, kMaxPathSize)) return false;
  attributes = GetFileAttributesW(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    errno = ErrnoOfLastError();
    return false;
  }
  return true;
}

// Sets the kept attributes of `path` to those in `attributes`.
bool SetKeptAttributes(const char* path, DWORD attributes) {
  DWORD now;
  if (!AttributesOf(path, now)) return false;
  wchar_t wide[kMaxPathSize];
  if (!WidePath(path, wide, kMaxPathSize)) return false;
  const DWORD wanted = (now & ~kKeptAttributes) | (attributes & kKeptAttributes);
  if (!SetFileAttributesW(wide, wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL)) {
    errno = ErrnoOfLastError();
    return false;
  }
  return true;
}

// Self-relative security descriptors: too large for the stack.
alignas(8) BYTE imageSecurity[64 * 1024];
alignas(8) BYTE newSecurity[64 * 1024];

constexpr SECURITY_INFORMATION kSecurity =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

bool SecurityOf(const wchar_t* path, BYTE* descriptor, DWORD size) {
  DWORD needed = 0;
  if (!GetFileSecurityW(path, kSecurity, descriptor, size, &needed)) {
    errno = ErrnoOfLastError();
    return false;
  }
  return true;
}

bool SameSid(PSID a, PSID b) { return a == nullptr || b == nullptr ? a == b : EqualSid(a, b); }

// Whether two descriptors give the same owner, group and access list.
bool SameSecurity(PSECURITY_DESCRIPTOR a, PSECURITY_DESCRIPTOR b) {
  SECURITY_DESCRIPTOR_CONTROL controlA = 0, controlB = 0;
  DWORD revision = 0;
  PSID ownerA = nullptr, ownerB = nullptr, groupA = nullptr, groupB = nullptr;
  BOOL presentA = FALSE, presentB = FALSE, defaulted = FALSE;
  PACL aclA = nullptr, aclB = nullptr;
  if (!GetSecurityDescriptorControl(a, &controlA, &revision) ||
      !GetSecurityDescriptorControl(b, &controlB, &revision) ||
      !GetSecurityDescriptorOwner(a, &ownerA, &defaulted) ||
      !GetSecurityDescriptorOwner(b, &ownerB, &defaulted) ||
      !GetSecurityDescriptorGroup(a, &groupA, &defaulted) ||
      !GetSecurityDescriptorGroup(b, &groupB, &defaulted) ||
      !GetSecurityDescriptorDacl(a, &presentA, &aclA, &defaulted) ||
      !GetSecurityDescriptorDacl(b, &presentB, &aclB, &defaulted)) {
    return false;
  }
  if (((controlA ^ controlB) & SE_DACL_PROTECTED) != 0 || !SameSid(ownerA, ownerB) ||
      !SameSid(groupA, groupB) || presentA != presentB) {
    return false;
  }
  if (aclA == nullptr || aclB == nullptr) return aclA == aclB;
  ACL_SIZE_INFORMATION sizeA{}, sizeB{};
  return GetAclInformation(aclA, &sizeA, sizeof sizeA, AclSizeInformation) &&
         GetAclInformation(aclB, &sizeB, sizeof sizeB, AclSizeInformation) &&
         sizeA.AclBytesInUse == sizeB.AclBytesInUse &&
         std::memcmp(aclA, aclB, sizeA.AclBytesInUse) == 0;
}

// Gives `to` the access list (DACL) of `from`, so that no one may do more
// with the new file than with the old, and its owner and group where this
// user may set them; where not, the new file is this user's, as any file
// this user makes. A file that has them already is left alone: Wine, which
// keeps them as a Unix mode, would set the group's bits from the owner's.
bool TakeSecurityOf(const char* from, const char* to) {
  wchar_t wideFrom[kMaxPathSize];
  wchar_t wideTo[kMaxPathSize];
  if (!WidePath(from, wideFrom, kMaxPathSize) || !WidePath(to, wideTo, kMaxPathSize) ||
      !SecurityOf(wideFrom, imageSecurity, sizeof imageSecurity) ||
      !SecurityOf(wideTo, newSecurity, sizeof newSecurity)) {
    return false;
  }
  if (SameSecurity(imageSecurity, newSecurity) ||
      SetFileSecurityW(wideTo, kSecurity, imageSecurity) ||
      SetFileSecurityW(wideTo, DACL_SECURITY_INFORMATION, imageSecurity)) {
    return true;
  }
  errno = ErrnoOfLastError();
  return false;
}

// Whether another program holds `path` open without sharing its deletion,
// which a replace is refused for as "access denied": an open for deletion
// tells that apart from a lack of rights.
bool HeldOpen(const wchar_t* path) {
  const HANDLE handle =
      CreateFileW(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(handle);
  return false;
}

// Opens `path` (UTF-8) through the wide-character call.
int OpenWide(const char* path, int flags) {
  wchar_t wide[kMaxPathSize];
  if (!WidePath(path, wide, kMaxPathSize)) return -1;
  _doserrno = 0;
  const int fd = _wopen(wide, flags | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) errno = ErrnoOfLibraryCall();
  return fd;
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

bool OutputFile::CreateRegular(const char* name) {
  refused = FileType::kRegular;
  info = FileInfo{};
  if (!CreateNamed(name, false)) {
#ifndef _WIN32
    // A FIFO with no reader, or a socket, does not open for writing without
    // waiting; what the name leads to says why.
    FileInfo named;
    if (error == ENXIO && InfoOfPath(name, named) && named.type != FileType::kRegular) {
      refused = named.type;
      error = EINVAL;
    }
#endif
    errno = error;
    return false;
  }
  bool ok = InfoOfDescriptor(fd, info);
  if (ok && info.type != FileType::kRegular) {
    refused = info.type;
    errno = EINVAL;
    ok = false;
  }
  if (ok) return true;
  Failed();
  const int reason = error;
  Close();
  error = errno = reason;
  return false;
}

bool OutputFile::CreateNew(const char* name) { return CreateNamed(name, true); }

bool OutputFile::CreateNamed(const char* name, bool exclusive) {
  if (std::strlen(name) >= sizeof path) {
    errno = ENAMETOOLONG;
    return Failed();
  }
  std::strcpy(path, name);
#ifdef _WIN32
  // Nothing here waits: a pipe's name opens or fails at once.
  fd = OpenWide(name, _O_WRONLY | _O_CREAT | (exclusive ? _O_EXCL : 0));
  return fd >= 0 || Failed();
#else
  // Only a name that may be there already can lead to a FIFO, whose open
  // would wait for a reader without O_NONBLOCK.
  fd = open(name, O_WRONLY | O_CREAT | (exclusive ? O_EXCL : O_NONBLOCK) | O_CLOEXEC, 0666);
  if (fd < 0) return Failed();
  if (exclusive) return true;
  // A regular file never waits; the flag is taken off all the same, so that
  // the file is written as any other.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) return true;
  Failed();
  close(fd);
  fd = -1;
  errno = error;
  return false;
#endif
}

bool OutputFile::Truncate() {
#ifdef _WIN32
  return _chsize(fd, 0) == 0 || Failed();
#else
  return ftruncate(fd, 0) == 0 || Failed();
#endif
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
  if (!WidePath(path, wide, kMaxPathSize)) return false;
  _doserrno = 0;
  if (_wremove(wide) == 0) return true;
  errno = ErrnoOfLibraryCall();
  return false;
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
    if (errno == EACCES && HeldOpen(wideTo)) errno = EBUSY;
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
  const HANDLE handle = OpenToLookAt(path);
  if (handle == INVALID_HANDLE_VALUE) return false;
  wchar_t final[kMaxPathSize];
  const DWORD length = GetFinalPathNameByHandleW(handle, final, kMaxPathSize,
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  const int reason = length == 0 ? ErrnoOfLastError() : ENAMETOOLONG;
  CloseHandle(handle);
  if (length == 0 || length >= kMaxPathSize) {
    errno = reason;
    return false;
  }
  // The name comes as "\\?\C:\..." or "\\?\UNC\server\...". Short enough
  // for every call, it is given as "C:\..." or "\\server\..."; a longer one
  // keeps the prefix, which the wide calls take.
  wchar_t* name = final;
  if (std::wcsncmp(final, L"\\\\?\\UNC\\", 8) == 0 && length - 6 < MAX_PATH) {
    name = final + 6;
    name[0] = L'\\';
  } else if (std::wcsncmp(final, L"\\\\?\\", 4) == 0 && final[4] != L'\0' && final[5] == L':' &&
             length - 4 < MAX_PATH) {
    name = final + 4;
  }
  if (WideCharToMultiByte(CP_UTF8, 0, name, -1, out, static_cast<int>(size), nullptr, nullptr) ==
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
  FailWritesPastSizeLimit();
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

void FailWritesPastSizeLimit() {
#ifndef _WIN32
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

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
#ifdef _WIN32
  // The new file allows no more than the image, from before the first byte
  // goes in. It is read-only only once it replaces the image.
  DWORD kept = 0;
  if (!TakeSecurityOf(target, file.Path()) || !AttributesOf(target, kept) ||
      !SetKeptAttributes(file.Path(), kept & ~kReadOnly)) {
    return Fail(Step::kMode, errno);
  }
  attributes = kept;
#endif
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
#ifdef _WIN32
  // Windows replaces no read-only file: for the replace the image is made
  // writable and the new file read-only, so that the image ends read-only.
  // On a failure each is put back as it was.
  const bool readOnly = (attributes & kReadOnly) != 0;
  const bool renamed = (!readOnly || (SetKeptAttributes(file.Path(), attributes) &&
                                      SetKeptAttributes(target, attributes & ~kReadOnly))) &&
                       RenameOver(file.Path(), target);
  if (!renamed) {
    const int reason = errno;
    if (readOnly) {
      SetKeptAttributes(target, attributes);
      SetKeptAttributes(file.Path(), attributes & ~kReadOnly);
    }
    return Fail(Step::kRename, reason);
  }
#else
#ifdef D88_SWAPS_FILES
  // Swapped with the target rather than renamed over it: a file another
  // program renamed into the target's name since the look above comes out
  // of the swap instead of the original, and is swapped back. From the swap
  // on, the temporary name may hold that file: no signal removes it.
  SetRemovable(nullptr);
  if (renameat2(AT_FDCWD, file.Path(), AT_FDCWD, target, RENAME_EXCHANGE) == 0) {
    struct stat out;
    const bool looked = lstat(file.Path(), &out) == 0;
    const int reason = errno;
    if (looked && static_cast<std::uint64_t>(out.st_dev) == original.device &&
        static_cast<std::uint64_t>(out.st_ino) == original.inode) {
      pending = false;
      oldFileLeft = unlink(file.Path()) != 0;
      error = oldFileLeft ? errno : 0;
      return true;
    }
    const bool back = renameat2(AT_FDCWD, file.Path(), AT_FDCWD, target, RENAME_EXCHANGE) == 0;
    if (!back && !RenameOver(file.Path(), target)) {
      // The new file has the name, and the other one is kept beside it.
      pending = false;
      return Fail(Step::kSwapBack, errno);
    }
    // Put back over the new file, that is gone.
    pending = back;
    if (back) SetRemovable(file.Path());
    return looked ? Fail(Step::kChanged, 0) : Fail(Step::kCheck, reason);
  }
  // A file system that swaps nothing (EINVAL), or a sandbox that refuses
  // the call (ENOSYS, EPERM), renames; where EPERM is the file's own (an
  // immutable file, a sticky folder), the rename says so again.
  const int refused = errno;
  SetRemovable(file.Path());
  if (refused != EINVAL && refused != ENOSYS && refused != EPERM) {
    return Fail(Step::kRename, refused);
  }
#endif
  if (!RenameOver(file.Path(), target)) return Fail(Step::kRename, errno);
#endif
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
