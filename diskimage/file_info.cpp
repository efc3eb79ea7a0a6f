/*
 * Fills a FileInfo from an open stream, a descriptor or a path, with one body of code for Windows
 * and one for POSIX systems. On Windows a path is turned into UTF-16 and opened as a handle, a
 * stream or descriptor is traced to its handle, and all three end in one function that queries it.
 * On POSIX systems stat or fstat does the query and one function converts the result. The Windows
 * half also holds the table that turns system error codes into errno values.
 */
#include "diskimage/file_info.h"

#include <cerrno>
#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "diskimage/windows_path.h"

#ifdef _WIN32
namespace {

// A FILETIME counts 100 ns steps from 1601: in nanoseconds that passes 2^63
// in 1893, so it is moved to 1970 first (good until 2262).
std::int64_t NanosecondsFrom1970(std::uint64_t steps) {
  // The offset is 11644473600 seconds (134774 days) in 100 ns steps. A count of 116444736010000000
  // leaves 10000000 steps, which is 1000000000 ns: one second into 1970.
  constexpr std::int64_t kStepsFrom1601To1970 = 116444736000000000;
  return (static_cast<std::int64_t>(steps) - kStepsFrom1601To1970) * 100;
}

// Only borrows the handle: closing it stays with the caller, since one from a descriptor still
// belongs to that descriptor.
bool InfoOfHandle(HANDLE handle, FileInfo& info) {
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  // A pipe or a console has no file information to read.
  const DWORD kind = GetFileType(handle);
  if (kind != FILE_TYPE_DISK) {
    // Clears whatever an earlier call left in `info`. Device and inode are then 0 and identify
    // nothing.
    info = FileInfo{};
    info.type = kind == FILE_TYPE_PIPE   ? FileType::kFifo
                : kind == FILE_TYPE_CHAR ? FileType::kCharDevice
                                         : FileType::kOther;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(handle, &data)) {
    errno = EIO;
    return false;
  }
  info.device = data.dwVolumeSerialNumber;
  // The halves are 32 bits wide, so the high one is widened before the shift: a shift by 32 in its
  // own type would be undefined. High 1 and low 5 give 4294967301.
  info.inode = static_cast<std::uint64_t>(data.nFileIndexHigh) << 32 | data.nFileIndexLow;
  info.size = static_cast<std::int64_t>(static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 |
                                        data.nFileSizeLow);
  info.modified =
      NanosecondsFrom1970(static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 |
                          data.ftLastWriteTime.dwLowDateTime);
  // No ctime here: the change time of FileBasicInfo is the nearest, where
  // the file system keeps one.
  FILE_BASIC_INFO basic;
  // A refusal here does not fail the whole call. With 0 in both looks, Untouched rests on
  // identity, size and modification time alone.
  info.changed = GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)
                     ? NanosecondsFrom1970(static_cast<std::uint64_t>(basic.ChangeTime.QuadPart))
                     : 0;
  info.readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  info.mode = info.readOnly ? 0444 : 0666;
  info.links = data.nNumberOfLinks;
  info.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.type = info.isDirectory ? FileType::kDirectory : FileType::kRegular;
  return true;
}

}  // namespace

// Codes that call for the same response share one errno: 5 (access denied) gives EACCES, 32
// (sharing violation) gives EBUSY. A code of 0, no error at all, falls to the default and gives
// EIO.
int ErrnoOfWindowsError(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_ACCESS:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_CANNOT_MAKE:
    case ERROR_DRIVE_LOCKED:
    case ERROR_NOT_LOCKED:
    case ERROR_LOCK_FAILED:
    // A file marked for deletion keeps its name until its last handle closes and refuses new opens
    // meanwhile, so it is refused rather than absent.
    case ERROR_DELETE_PENDING:
      return EACCES;
    // Another program has the file open against the share mode asked for:
    // told apart from a lack of rights.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
    case ERROR_PIPE_BUSY:
    case ERROR_USER_MAPPED_FILE:
      return EBUSY;
    case ERROR_PRIVILEGE_NOT_HELD:
      return EPERM;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_FUNCTION:
    case ERROR_INVALID_DATA:
    case ERROR_NEGATIVE_SEEK:
      return EINVAL;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_BUFFER_OVERFLOW:
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NOT_ENOUGH_QUOTA:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_BROKEN_PIPE:
    // Despite its name, this is the code for a pipe that is being closed.
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_TOO_MANY_LINKS:
      return EMLINK;
    case ERROR_BAD_UNIT:
    case ERROR_BAD_DEVICE:
    case ERROR_DEV_NOT_EXIST:
      return ENODEV;
    // ENOTSUP would read "Unknown error" in this C library, which names
    // only the errno values of its own.
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return ENOSYS;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_NOT_READY:
    case ERROR_IO_DEVICE:
    // Any other is the system failing for a reason no errno names: not a
    // lack of rights, which a user would go and change.
    default:
      return EIO;
  }
}

// To be called straight after the failed call, before another system call replaces the last error.
int ErrnoOfLastError() { return ErrnoOfWindowsError(GetLastError()); }

int ErrnoOfLibraryCall() { return _doserrno != 0 ? ErrnoOfWindowsError(_doserrno) : errno; }

bool WidePath(const char* path, wchar_t* out, std::size_t count) {
  // The length of -1 takes in the terminator, so `count` must leave room for it, and even an empty
  // path converts to 1 character: 0 can only mean failure. Without MB_ERR_INVALID_CHARS, malformed
  // UTF-8 would be converted to some other name instead of refused.
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, out, static_cast<int>(count)) ==
      0) {
    errno = GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ENAMETOOLONG : EILSEQ;
    return false;
  }
  return true;
}

bool InfoOfDescriptor(int fd, FileInfo& info) {
  // A bad descriptor comes back as INVALID_HANDLE_VALUE, which InfoOfHandle reports as EBADF.
  return InfoOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), info);
}

bool InfoOfStream(std::FILE* stream, FileInfo& info) {
  return InfoOfDescriptor(_fileno(stream), info);
}

bool NameExists(const char* path) {
  // The attributes of a link are its own: it is not followed.
  wchar_t wide[kMaxPathSize];
  return WidePath(path, wide, kMaxPathSize) && GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES;
}

bool IsSymbolicLink(const char* path) {
  wchar_t wide[kMaxPathSize];
  if (!WidePath(path, wide, kMaxPathSize)) return false;
  const DWORD attributes = GetFileAttributesW(wide);
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing file would pass
  // for a link.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void* OpenToLookAt(const char* path) {
  wchar_t wide[kMaxPathSize];
  if (!WidePath(path, wide, kMaxPathSize)) return INVALID_HANDLE_VALUE;
  // Sharing everything keeps this look from blocking other programs' opens.
  // FILE_FLAG_BACKUP_SEMANTICS is what lets a folder open, and leaving out
  // FILE_FLAG_OPEN_REPARSE_POINT is what makes links be followed. The caller closes the handle.
  const HANDLE handle = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) errno = ErrnoOfLastError();
  return handle;
}

bool InfoOfPath(const char* path, FileInfo& info) {
  const HANDLE handle = OpenToLookAt(path);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool ok = InfoOfHandle(handle, info);
  CloseHandle(handle);
  return ok;
}
#else
namespace {

// Assigns every field, so a FileInfo used before keeps nothing old.
void FromStat(const struct stat& st, FileInfo& info) {
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  info.size = static_cast<std::int64_t>(st.st_size);
  // The cast makes the product 64-bit even where time_t is narrower. 1 s and 5 ns give 1000000005;
  // a time before 1970 is negative.
  info.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  info.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  // Drops the file type bits but keeps setuid, setgid and sticky: 0100644 becomes 0644.
  info.mode = static_cast<std::uint32_t>(st.st_mode) & 07777u;
  info.links = static_cast<std::uint32_t>(st.st_nlink);
  info.owner = static_cast<std::uint32_t>(st.st_uid);
  info.group = static_cast<std::uint32_t>(st.st_gid);
  info.isDirectory = S_ISDIR(st.st_mode);
  info.type = S_ISREG(st.st_mode)    ? FileType::kRegular
              : S_ISDIR(st.st_mode)  ? FileType::kDirectory
              : S_ISFIFO(st.st_mode) ? FileType::kFifo
              : S_ISCHR(st.st_mode)  ? FileType::kCharDevice
              : S_ISBLK(st.st_mode)  ? FileType::kBlockDevice
              : S_ISSOCK(st.st_mode) ? FileType::kSocket
                                     : FileType::kOther;
  // One write bit for anyone is enough to clear this: 0644 leaves 0200, 0444 leaves 0. It tells of
  // the bits, not of whether this process may write.
  info.readOnly = (st.st_mode & 0222) == 0;
}

}  // namespace

bool InfoOfDescriptor(int fd, FileInfo& info) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  FromStat(st, info);
  return true;
}

bool InfoOfStream(std::FILE* stream, FileInfo& info) {
  return InfoOfDescriptor(fileno(stream), info);
}

bool NameExists(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

bool IsSymbolicLink(const char* path) {
  struct stat st;
  // `st` is filled only when lstat succeeds, so that test must come first.
  return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

bool InfoOfPath(const char* path, FileInfo& info) {
  struct stat st;
  // Follows links, unlike NameExists: a link that leads nowhere fails here though its name exists.
  // On failure `info` is left as it was.
  if (stat(path, &st) != 0) return false;
  FromStat(st, info);
  return true;
}
#endif

// The strings are literals: they last for the whole run and are not to be freed.
const char* FileTypeName(FileType type) {
  switch (type) {
    case FileType::kRegular:
      return "a regular file";
    case FileType::kDirectory:
      return "a directory";
    case FileType::kFifo:
      return "a FIFO";
    case FileType::kCharDevice:
      return "a character device";
    case FileType::kBlockDevice:
      return "a block device";
    case FileType::kSocket:
      return "a socket";
    case FileType::kOther:
      // With no default label, a compiler that checks switches over enums can point out a new
      // FileType left out here.
      break;
  }
  return "neither a file nor a directory";
}
