#include <cerrno>

#include "fileio/system_copy.h"

// No call copies between files here.
SystemCopy CopyBySystem(int, std::int64_t, int, std::int64_t, std::int64_t& copied) {
  copied = 0;
  errno = ENOSYS;
  return SystemCopy::kUnsupported;
}
