// The fuzz targets that run a program in-process give it a folder of its own.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// Makes a fresh folder "PREFIX.XXXXXX" under TMPDIR (or /tmp) the current
// folder and returns its path; aborts when it cannot.
inline std::string EnterWorkFolder(const char* prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/" + prefix + ".XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) std::abort();
  return pattern;
}
