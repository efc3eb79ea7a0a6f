// d88put's messages: each a line "d88put: ..." on standard error, after the
// report lines written so far, and counted, since any one of them means the
// image is not replaced.
#pragma once

#include "tool/console.h"

class PutLog {
 public:
  D88_PRINTF(2, 3) void Problem(const char* format, ...);
  int Problems() const { return problems; }

 private:
  int problems = 0;
};
