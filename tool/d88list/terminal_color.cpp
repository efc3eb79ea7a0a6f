#include "tool/d88list/terminal_color.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Set and not empty, as the convention has it.
bool NoColorAsked() {
  const char* noColor = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  return (noColor != nullptr && noColor[0] != '\0') ||
         (term != nullptr && std::strcmp(term, "dumb") == 0);
}

#ifdef _WIN32
bool modeChanged = false;
DWORD savedMode = 0;

HANDLE ConsoleOf(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

// Whether the console of `stream` takes the sequences, turning its
// processing of them on where it is off. A file, a pipe or a console of
// Windows before 10 does not.
bool TakesSequences(std::FILE* stream) {
  const HANDLE console = ConsoleOf(stream);
  DWORD mode = 0;
  if (!GetConsoleMode(console, &mode)) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  if (!SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  modeChanged = true;
  savedMode = mode;
  return true;
}
#else
bool TakesSequences(std::FILE* stream) { return isatty(fileno(stream)) == 1; }
#endif

}  // namespace

bool StartColor(ColorWhen when, std::FILE* stream) {
  switch (when) {
    case ColorWhen::kNever:
      return false;
    case ColorWhen::kAlways:
      TakesSequences(stream);  // so that a console shows colour, not the sequences
      return true;
    case ColorWhen::kAuto:
      break;
  }
  return !NoColorAsked() && TakesSequences(stream);
}

void EndColor(std::FILE* stream) {
#ifdef _WIN32
  if (!modeChanged) return;
  std::fflush(stream);
  SetConsoleMode(ConsoleOf(stream), savedMode);
  modeChanged = false;
#else
  (void)stream;
#endif
}
