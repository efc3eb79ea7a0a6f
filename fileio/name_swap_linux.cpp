#include <fcntl.h>
#include <stdio.h>  // renameat2

#include <cerrno>

#include "fileio/name_swap.h"

NameSwap SwapNames(const char* a, const char* b) {
  if (renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) == 0) return NameSwap::kSwapped;
  return errno == EINVAL || errno == ENOSYS || errno == EPERM ? NameSwap::kUnsupported
                                                              : NameSwap::kFailed;
}

NameSwap RenameNoReplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return NameSwap::kSwapped;
  // A file system without the flag (NFS, some FUSE ones), or a kernel or a
  // sandbox without the call; EEXIST and the rest are the name's own.
  return errno == EINVAL || errno == ENOSYS ? NameSwap::kUnsupported : NameSwap::kFailed;
}
