/*
 * Handles a program's console traffic: the answers to --help and --version, its messages and, on
 * Windows, its arguments. There the text inside the program is UTF-8 while the system calls used
 * take UTF-16, so RunWithUtf8Arguments converts on the way in and WriteMessage on the way out to a
 * console, both through static buffers. Elsewhere messages pass unchanged.
 */
#include "tool/console.h"

#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

bool AnswerHelpOrVersion(int argc, char* argv[], const char* name, const char* usage,
                         const char* help, int failed, int& status) {
  if (argc != 2) return false;
  if (std::strcmp(argv[1], "--help") == 0) {
    std::fputs(usage, stdout);
    std::fputs(help, stdout);
  } else if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", name, D88_VERSION);
  } else {
    return false;
  }
  // Flushing here brings a failed write of buffered text into the exit status.
  status = std::fflush(stdout) == 0 ? 0 : failed;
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

void WriteMessage(std::FILE* stream, const char* text) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  const int length = GetConsoleMode(handle, &mode)
                         ? MultiByteToWideChar(CP_UTF8, 0, text, -1, messageText,
                                               sizeof messageText / sizeof *messageText)
                         : 0;
  // The length counts the NUL, so 1 is an empty text; 0 means no console or a text that could not
  // be converted, and the bytes go out as they are.
  if (length <= 1) {
    std::fputs(text, stream);
    return;
  }
  // Text still buffered in the stream must come out before the direct console write.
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
void WriteMessage(std::FILE* stream, const char* text) { std::fputs(text, stream); }
#endif
