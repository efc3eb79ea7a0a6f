// d88put's messages: each a line "d88put: ..." on standard error, after the
// report lines written so far, and counted, since any one of them means the
// image is not replaced.
#pragma once

#include <cstdarg>

#include "tool/common/console.h"

class PutLog {
 public:
  D88_PRINTF(2, 3) void Problem(const char* format, ...);
  // A line of the same form that is no problem: the run goes on.
  D88_PRINTF(2, 3) void Note(const char* format, ...);
  int Problems() const { return problems; }

 private:
  D88_PRINTF(2, 0) void Say(const char* format, va_list args);

  int problems = 0;
};
