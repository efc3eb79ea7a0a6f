#include <cerrno>

#include "fileio/name_swap.h"

// No call swaps two names, or renames without replacing, here.
NameSwap SwapNames(const char*, const char*) {
  errno = ENOSYS;
  return NameSwap::kUnsupported;
}

NameSwap RenameNoReplace(const char*, const char*) {
  errno = ENOSYS;
  return NameSwap::kUnsupported;
}
