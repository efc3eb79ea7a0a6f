// The character set the programs' output is read in. Only printable ASCII
// is the same in every one; text beyond it is written only where this says
// the reader takes it.
#pragma once

// True where the output is read as UTF-8. On POSIX systems the environment
// says, as setlocale would choose the character set (LC_ALL, then LC_CTYPE,
// then LANG; the codeset after the '.' of ja_JP.UTF-8, UTF-8 or utf8 in any
// case), whether or not that locale is installed: nothing of the C library's
// locale is set, so that nothing else of the output changes. On Windows the
// output is always Unicode (a console takes wide characters, a file or pipe
// gets UTF-8), and the page reads UTF-8.
bool OutputIsUtf8();
