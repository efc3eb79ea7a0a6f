#include <unistd.h>  // copy_file_range

#include <cerrno>

#include "fileio/system_copy.h"

SystemCopy CopyBySystem(int from, std::int64_t offset, int to, std::int64_t count,
                        std::int64_t& copied) {
  copied = 0;
  off64_t at = offset;
  // A copy may be short, of a size the system chooses: the caller asks
  // again for the rest.
  const std::size_t ask =
      count > (1 << 30) ? std::size_t{1} << 30 : static_cast<std::size_t>(count);
  for (;;) {
    const ssize_t done = copy_file_range(from, &at, to, nullptr, ask, 0);
    if (done > 0) {
      copied = done;
      return SystemCopy::kCopied;
    }
    if (done == 0) return SystemCopy::kEnded;
    if (errno == EINTR) continue;
    return errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                   errno == EPERM
               ? SystemCopy::kUnsupported
               : SystemCopy::kFailed;
  }
}
