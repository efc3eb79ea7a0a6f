#include "tool/common/console.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "diskimage/file_info.h"
#include "tool/common/words.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

namespace {

bool Is(const char* argument, const char* name) { return std::strcmp(argument, name) == 0; }

// "-h" is the short form of "--help".
bool IsHelp(const char* argument) { return Is(argument, "--help") || Is(argument, "-h"); }

}  // namespace

bool ReadCommandLine(int argc, char* argv[], const Program& program, Option* options,
                     int optionCount, int& operands, int& status) {
  if (argc == 2 && (IsHelp(argv[1]) || Is(argv[1], "--version"))) {
    if (IsHelp(argv[1])) {
      WriteMessage(stdout, Tr(program.usage));
      WriteMessage(stdout, Tr(program.help));
    } else {
      Say(stdout, "%s %s\n", program.name, D88_VERSION);
    }
    status = 0;
    if (FinishOutput() == OutputEnd::kFailed) {
      const int error = errno;
      Say(stderr,
          IsHelp(argv[1]) ? Tr("%s: cannot write the help: %s\n")
                          : Tr("%s: cannot write the version: %s\n"),
          program.name, SystemReason(error));
      status = program.outputFailed;
    }
    return false;
  }
  for (int i = 0; i < optionCount; ++i) {
    options[i].given = 0;
    options[i].value = nullptr;
  }
  operands = 0;
  bool ended = false;
  bool standsAlone = false;
  const char* unknown = nullptr;
  const char* valueless = nullptr;
  for (int arg = 1; arg < argc; ++arg) {
    char* word = argv[arg];
    if (ended || word[0] != '-' || word[1] == '\0') {
      argv[1 + operands++] = word;  // never past `arg`
      continue;
    }
    if (Is(word, "--")) {
      ended = true;
      continue;
    }
    Option* option = options;
    const char* value = nullptr;
    for (; option != options + optionCount; ++option) {
      if (Is(word, option->name)) break;
      const std::size_t length = std::strlen(option->name);
      if (option->takesValue && std::strncmp(word, option->name, length) == 0 &&
          word[length] == '=') {
        value = word + length + 1;
        break;
      }
    }
    if (option != options + optionCount) {
      ++option->given;
      if (!option->takesValue) continue;
      if (value == nullptr && arg + 1 < argc) value = argv[++arg];
      if (value == nullptr && valueless == nullptr) valueless = option->name;
      option->value = value;
    } else if (IsHelp(word) || Is(word, "--version")) {
      standsAlone = true;
    } else if (unknown == nullptr) {
      unknown = word;
    }
  }
  if (unknown != nullptr || valueless != nullptr) {
    if (unknown != nullptr) {
      Say(stderr, Tr("%s: unknown option '%s'\n"), program.name, unknown);
    } else {
      Say(stderr, Tr("%s: option '%s' needs a value\n"), program.name, valueless);
    }
    Say(stderr, Tr("%sTry '%s --help'.\n"), Tr(program.usage), program.name);
    status = program.usageError;
    return false;
  }
  if (standsAlone) {
    status = UsageError(program);
    return false;
  }
  return true;
}

int UsageError(const Program& program) {
  WriteMessage(stderr, Tr(program.usage));
  return program.usageError;
}

bool ReadNumber(const char* text, std::int32_t& value) {
  if (*text == '\0') return false;
  std::int64_t number = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    number = number * 10 + (*p - '0');
    if (number > INT32_MAX) return false;
  }
  value = static_cast<std::int32_t>(number);
  return true;
}

#ifdef _WIN32
namespace {

// A Windows command line holds at most 32,767 UTF-16 units, each at most
// three bytes of UTF-8, and at most one argument per two units.
constexpr int kMaxCommandLine = 32768;
char argumentBytes[3 * kMaxCommandLine];
char* argumentList[kMaxCommandLine / 2 + 2];
wchar_t messageText[8192];

}  // namespace

OutputEnd FinishOutput() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return OutputEnd::kWritten;
  const int error = errno;
  // A write into a pipe whose reader has gone fails with ERROR_NO_DATA, which
  // the C library reports as EINVAL, and the stream may have dropped what it
  // held: an empty write asks the pipe afresh.
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
  DWORD written = 0;
  if (GetFileType(handle) == FILE_TYPE_PIPE && !WriteFile(handle, "", 0, &written, nullptr)) {
    const DWORD reason = GetLastError();
    if (reason == ERROR_NO_DATA || reason == ERROR_BROKEN_PIPE) return OutputEnd::kReaderGone;
  }
  errno = error;
  return OutputEnd::kFailed;
}

void WriteMessage(std::FILE* stream, const char* text) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  const int length = GetConsoleMode(handle, &mode)
                         ? MultiByteToWideChar(CP_UTF8, 0, text, -1, messageText,
                                               sizeof messageText / sizeof *messageText)
                         : 0;
  if (length <= 1) {
    std::fputs(text, stream);
    return;
  }
  std::fflush(stream);
  DWORD written = 0;
  WriteConsoleW(handle, messageText, static_cast<DWORD>(length - 1), &written, nullptr);
}

int RunWithUtf8Arguments(int argc, wchar_t* argv[], int (*program)(int, char*[])) {
  int used = 0;
  int count = 0;
  for (; count < argc && count < kMaxCommandLine / 2; ++count) {
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, argv[count], -1, argumentBytes + used,
                            static_cast<int>(sizeof argumentBytes) - used, nullptr, nullptr);
    if (bytes == 0) break;
    argumentList[count] = argumentBytes + used;
    used += bytes;
  }
  argumentList[count] = nullptr;
  return program(count, argumentList);
}
#else
OutputEnd FinishOutput() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return OutputEnd::kWritten;
  // Where SIGPIPE is ignored, a reader that went away shows as EPIPE.
  return errno == EPIPE ? OutputEnd::kReaderGone : OutputEnd::kFailed;
}

void WriteMessage(std::FILE* stream, const char* text) { std::fputs(text, stream); }
#endif

void StartOutput() {
  ChooseLanguage();
  std::clearerr(stdout);
  std::clearerr(stderr);
}

void SayProblem(const char* program, const char* format, std::va_list args) {
  // Room for two paths and the words around them.
  char line[2 * kMaxPathSize + 1024];
  std::fflush(stdout);
  // A line cut short ends where FormatText cut it, at a character's start,
  // which may be before the buffer's end.
  const std::size_t end =
      FormatText(line, sizeof line - 1, format, args) < 0 ? 0 : std::strlen(line);
  line[end] = '\n';
  line[end + 1] = '\0';
  std::fprintf(stderr, "%s: ", program);
  WriteMessage(stderr, line);
  // Windows's C library holds back what fputs writes to an unbuffered stream
  // that is no console: the line must be out before the next progress line.
  std::fflush(stderr);
}

void Say(std::FILE* stream, const char* format, ...) {
  char text[2 * kMaxPathSize + 4096];
  va_list values;
  va_start(values, format);
  const int length = FormatText(text, sizeof text, format, values);
  va_end(values);
  if (length >= 0) WriteMessage(stream, text);
}

