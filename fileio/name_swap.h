// The swap of two names in one step, and the rename that takes a name only
// while it is free, where the system has them: the write side's own, for
// Replacement and the publish of a new file.
#pragma once

enum class NameSwap {
  kSwapped,  // done: the names swapped, or the file renamed
  // A file system that swaps nothing (EINVAL), a sandbox that refuses the
  // call (ENOSYS, EPERM), or a system without it: a rename is left. Where
  // EPERM is the file's own (an immutable file, a sticky folder), the rename
  // says so again.
  kUnsupported,
  kFailed,  // errno says why
};

// Puts the file named `a` under `b` and the one named `b` under `a`.
NameSwap SwapNames(const char* a, const char* b);

// Puts the file named `from` under `to` in one step, only where `to` names
// nothing, not even a link that leads nowhere: kFailed with EEXIST otherwise.
NameSwap RenameNoReplace(const char* from, const char* to);
