#include <fcntl.h>
#include <stdio.h>  // renameat2

#include <cerrno>

#include "fileio/name_swap.h"

NameSwap SwapNames(const char* a, const char* b) {
  if (renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) == 0) return NameSwap::kSwapped;
  return errno == EINVAL || errno == ENOSYS || errno == EPERM ? NameSwap::kUnsupported
                                                              : NameSwap::kFailed;
}
