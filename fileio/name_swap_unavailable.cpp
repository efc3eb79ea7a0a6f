#include <cerrno>

#include "fileio/name_swap.h"

// No call swaps two names here.
NameSwap SwapNames(const char*, const char*) {
  errno = ENOSYS;
  return NameSwap::kUnsupported;
}
