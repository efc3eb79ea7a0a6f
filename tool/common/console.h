// What every program does alike at the console: takes its arguments, answers
// --help and --version, and writes messages that show any path.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Lets the compiler check a printf-like function's arguments: the format is
// parameter `formatAt`, the values start at `valuesAt` (both counted from 1,
// with `this` counted for a member).
#if defined(__GNUC__)
#define D88_PRINTF(formatAt, valuesAt) __attribute__((format(printf, formatAt, valuesAt)))
#else
#define D88_PRINTF(formatAt, valuesAt)
#endif

// What a program shows of itself at its command line.
struct Program {
  const char* name;   // "d88list"
  const char* usage;  // "Usage: d88list [--plan] IMAGE\n"
  const char* help;   // what --help prints after the usage
  int usageError;     // the exit status of a usage error
  int outputFailed;   // that of a --help or --version that cannot be written
};

// An option a program takes, and how many times the command line gives it.
// One that takes a value has it as the next argument or after "=" ("--image
// 1", "--image=1"); the last one given counts.
struct Option {
  const char* name;  // "--plan"
  int given;
  bool takesValue = false;
  const char* value = nullptr;
};

// Reads the command line as GNU tools do: an argument that starts with "-"
// (but "-" itself) is an option, before the operands or after them, up to
// "--", after which every argument is an operand. Counts each of the
// `optionCount` options and moves the operands, in order, to argv[1] on.
// Returns true with their number in `operands`, or false with the exit
// status in `status` when the run ends here: `--help` (or `-h`) or
// `--version` given alone is answered (the usage and the help on standard
// output, or the name and version); an unknown option is named on standard
// error, with the usage and a pointer to --help, as is an option that lacks
// its value; `--help`, `-h` or `--version` among other arguments gets the
// usage.
bool ReadCommandLine(int argc, char* argv[], const Program& program, Option* options,
                     int optionCount, int& operands, int& status);

// Writes the usage on standard error and returns the usage error's status.
int UsageError(const Program& program);

// Reads `text` as a count or an index: a number from 0 to 2^31 - 1 in
// decimal digits alone (no sign, no space). Returns false for anything else.
bool ReadNumber(const char* text, std::int32_t& value);

// Starts a run's output, in the language the environment asks for
// (ChooseLanguage). A process may run one program after another (the page
// does): a write that failed in an earlier run left its stream marked, and
// that is no failure of this run.
void StartOutput();

// How standard output ended: everything arrived, its reader had gone (a
// pipe closed at the other end), or it failed (errno says why).
enum class OutputEnd { kWritten, kReaderGone, kFailed };

// Flushes standard output and tells how it ended. POSIX ends a program that
// writes into a closed pipe with SIGPIPE before it gets here, unless the
// signal is ignored (d88put ignores it): then, as on Windows, the write
// fails, and the program is to end as quietly.
OutputEnd FinishOutput();

// Writes `text`, a message that may hold a path, to `stream`. On Windows
// paths are UTF-8: a console gets the text through the wide-character call,
// so that it shows any name; a file or pipe gets the UTF-8 bytes.
void WriteMessage(std::FILE* stream, const char* text);

// Writes `format` with `values` to `stream` as WriteMessage does. The
// format may be a translation, which can give the values' positions.
D88_PRINTF(2, 3) void Say(std::FILE* stream, const char* format, ...);


// Writes the line "PROGRAM: ..." (`format` with `args`) to standard error,
// after what standard output holds so far, so that a combined log keeps the
// order. A line too long for its buffer is cut, never lost.
D88_PRINTF(2, 0) void SayProblem(const char* program, const char* format, std::va_list args);

#ifdef _WIN32
// Runs `program` with the command line as UTF-8, made from the UTF-16 one
// Windows keeps, so that any name reaches it whatever the ANSI code page.
int RunWithUtf8Arguments(int argc, wchar_t* argv[], int (*program)(int, char*[]));
#endif
