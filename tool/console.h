// What every program does alike at the console: takes its arguments, answers
// --help and --version, and writes messages that show any path.
#pragma once

#include <cstdio>

// Lets the compiler check a printf-like function's arguments: the format is
// parameter `formatAt`, the values start at `valuesAt` (both counted from 1,
// with `this` counted for a member).
#if defined(__GNUC__)
#define D88_PRINTF(formatAt, valuesAt) __attribute__((format(printf, formatAt, valuesAt)))
#else
#define D88_PRINTF(formatAt, valuesAt)
#endif

// When the only argument is `--help` (the usage, then the help, on standard
// output) or `--version` (the program's name and the project's version),
// answers it and returns true with the exit status in `status`: 0, or
// `failed` when standard output cannot be written.
bool AnswerHelpOrVersion(int argc, char* argv[], const char* name, const char* usage,
                         const char* help, int failed, int& status);

// Writes `text`, a message that may hold a path, to `stream`. On Windows
// paths are UTF-8: a console gets the text through the wide-character call,
// so that it shows any name; a file or pipe gets the UTF-8 bytes.
void WriteMessage(std::FILE* stream, const char* text);

#ifdef _WIN32
// Runs `program` with the command line as UTF-8, made from the UTF-16 one
// Windows keeps, so that any name reaches it whatever the ANSI code page.
int RunWithUtf8Arguments(int argc, wchar_t* argv[], int (*program)(int, char*[]));
#endif
