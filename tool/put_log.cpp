#include "tool/put_log.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "diskimage/file_info.h"

void PutLog::Problem(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Say(format, args);
  va_end(args);
  ++problems;
}

void PutLog::Note(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Say(format, args);
  va_end(args);
}

void PutLog::Say(const char* format, va_list args) {
  // Room for two paths and the words around them.
  char line[2 * kMaxPathSize + 1024];
  std::fflush(stdout);
  const int length = std::vsnprintf(line, sizeof line - 1, format, args);
  // A line too long for the buffer is cut, never lost.
  const std::size_t end =
      length < 0 ? 0 : std::min(static_cast<std::size_t>(length), sizeof line - 2);
  line[end] = '\n';
  line[end + 1] = '\0';
  std::fputs("d88put: ", stderr);
  WriteMessage(stderr, line);
}
