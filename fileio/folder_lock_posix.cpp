#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "diskimage/file_info.h"
#include "fileio/file_path.h"
#include "fileio/folder_lock.h"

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

FolderLock::~FolderLock() {
  if (fd >= 0) close(fd);
}

bool FolderLock::Take(const char* path) {
  fd = OpenFolderOf(path);
  if (fd < 0) {
    error = errno;
    return false;
  }
  int locked;
  do {
    locked = flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  // A folder that takes no lock is still synced by SyncAndRelease.
  if (locked != 0) {
    error = errno;
    return false;
  }
  return true;
}

bool FolderLock::SyncAndRelease() {
  // The close lets go of the lock, whatever the sync says.
  const int folder = fd;
  fd = -1;
  if (folder >= 0) {
    if (SyncAndClose(folder)) return true;
    error = errno;
  } else if (error == 0) {
    error = EBADF;
  }
  // A folder that did not open cannot be synced, for the reason Take kept.
  return false;
}
