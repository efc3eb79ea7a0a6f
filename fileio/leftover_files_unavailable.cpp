#include <cerrno>

#include "fileio/leftover_files.h"

// No folder is listed here.
LeftoverFiles::~LeftoverFiles() {}

bool LeftoverFiles::Start(const char*, const char*) {
  errno = ENOSYS;
  return false;
}

bool LeftoverFiles::Next(Leftover&) { return false; }
