// The copy of bytes from one open file to another by the system itself,
// where it has one, so that they do not pass through the program: the write
// side's own, for Replacement.
#pragma once

#include <cstdint>

enum class SystemCopy {
  kCopied,  // at least one byte
  kEnded,   // the file copied from ends at the offset
  // Files the system does not copy so (EXDEV, EINVAL, EOPNOTSUPP), a sandbox
  // that refuses the call (ENOSYS, EPERM), or a system without it: reads
  // and writes are left.
  kUnsupported,
  kFailed,  // errno says why
};

// Copies up to `count` bytes (at least 1) at `offset` of the file open for
// reading as `from` to the position of the file open for writing as `to`,
// which moves past them; `copied` says how many. `from`'s own position stays.
SystemCopy CopyBySystem(int from, std::int64_t offset, int to, std::int64_t count,
                        std::int64_t& copied);
