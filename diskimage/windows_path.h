// The file layer's own helpers for Windows's wide-character calls. Private to
// the library: not installed, so a reader's user never sees them.
#pragma once

#ifdef _WIN32
#include <cstddef>

// `path` (UTF-8) as UTF-16 in `out` of `count` characters; false (errno
// ENAMETOOLONG or EILSEQ) when it does not fit or is not UTF-8.
bool WidePath(const char* path, wchar_t* out, std::size_t count);
// errno for the last Windows error, as the C library would set it.
int ErrnoOfLastError();
// A handle (a HANDLE) to `path` for no access at all, which still reads what
// the system says of the file and names it at the end of any links; a folder
// opens too, to be refused later for what it is. INVALID_HANDLE_VALUE, with
// errno set, when it cannot be opened.
void* OpenToLookAt(const char* path);
#endif
