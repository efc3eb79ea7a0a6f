#include "tool/d88put/put_log.h"

#include <cstdarg>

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

void PutLog::Say(const char* format, va_list args) { SayProblem("d88put", format, args); }
