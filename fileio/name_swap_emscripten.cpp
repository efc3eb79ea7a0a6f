#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "fileio/name_swap.h"

// The page's file system is in memory and this run's alone: nothing comes
// between a look and a rename. It has no hard links, and no swap.
NameSwap SwapNames(const char*, const char*) {
  errno = ENOSYS;
  return NameSwap::kUnsupported;
}

NameSwap RenameNoReplace(const char* from, const char* to) {
  struct stat there;
  if (lstat(to, &there) == 0) {
    errno = EEXIST;
    return NameSwap::kFailed;
  }
  if (errno != ENOENT) return NameSwap::kFailed;
  return std::rename(from, to) == 0 ? NameSwap::kSwapped : NameSwap::kFailed;
}
