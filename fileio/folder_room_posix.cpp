#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "diskimage/file_info.h"
#include "fileio/file_path.h"
#include "fileio/folder_room.h"
#include "fileio/rights_steps.h"

int RoomForNewFile(const char* target, std::int64_t size) {
  char folder[kMaxPathSize];
  const std::size_t length = FolderLength(target);
  if (length >= sizeof folder) return 0;
  std::memcpy(folder, target, length);
  folder[length] = '\0';
  const char* path = length == 0 ? "." : folder;
  // A read-only file system answers EROFS here too.
  if (!RightsLet(path, W_OK | X_OK)) return errno;
  struct statvfs system {};
  if (statvfs(path, &system) != 0) return 0;
  if ((system.f_flag & ST_RDONLY) != 0) return EROFS;
  // Blocks of f_frsize; f_bavail leaves out what only root may use.
  const unsigned long long room =
      static_cast<unsigned long long>(system.f_bavail) * system.f_frsize;
  return size > 0 && room < static_cast<unsigned long long>(size) ? ENOSPC : 0;
}
