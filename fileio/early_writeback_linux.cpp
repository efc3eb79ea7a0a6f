#include <fcntl.h>  // sync_file_range

#include <cerrno>

#include "fileio/early_writeback.h"

bool StartWriteback(int fd, std::int64_t offset, std::int64_t count) {
  if (sync_file_range(fd, offset, count, SYNC_FILE_RANGE_WRITE) == 0) return true;
  // A file system or a sandbox without it: the sync at the end does it all.
  return errno == EINVAL || errno == ENOSYS || errno == ESPIPE || errno == EPERM ||
         errno == EOPNOTSUPP;
}
