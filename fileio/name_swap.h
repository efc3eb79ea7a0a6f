// The swap of two names in one step, where the system has one: the write
// side's own, for Replacement.
#pragma once

enum class NameSwap {
  kSwapped,
  // A file system that swaps nothing (EINVAL), a sandbox that refuses the
  // call (ENOSYS, EPERM), or a system without it: a rename is left. Where
  // EPERM is the file's own (an immutable file, a sticky folder), the rename
  // says so again.
  kUnsupported,
  kFailed,  // errno says why
};

// Puts the file named `a` under `b` and the one named `b` under `a`.
NameSwap SwapNames(const char* a, const char* b);
