// The file layer's own helpers for Windows's wide-character calls, for the
// read side here and the write side in fileio/. Not installed, so a reader's
// user never sees them.
#pragma once

#ifdef _WIN32
#include <cstddef>

// `path` (UTF-8) as UTF-16 in `out` of `count` characters; false (errno
// ENAMETOOLONG or EILSEQ) when it does not fit or is not UTF-8.
bool WidePath(const char* path, wchar_t* out, std::size_t count);
// errno for the Windows error `code`: the tree's one translation, which the
// file layer's every failed call goes through. An error no errno names is
// EIO.
int ErrnoOfWindowsError(unsigned long code);
// errno for the last Windows error.
int ErrnoOfLastError();
// errno for a C library call (_wsopen, _wfopen, ...) that has just failed,
// with _doserrno set to 0 before it: the Windows error it met, translated as
// every other, or the library's own errno when it met none (too many open
// files, say). The library's own translation differs from the tree's.
int ErrnoOfLibraryCall();
// A handle (a HANDLE) to `path` for no access at all, which still reads what
// the system says of the file and names it at the end of any links; a folder
// opens too, to be refused later for what it is. INVALID_HANDLE_VALUE, with
// errno set, when it cannot be opened.
void* OpenToLookAt(const char* path);
#endif
