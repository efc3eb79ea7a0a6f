/*
 * Resolves paths through realpath, with '/' as the only folder separator.
 */
#include <limits.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "fileio/file_path.h"

bool IsFolderSeparator(char c) { return c == '/'; }

bool ResolvePath(const char* path, char* out, std::size_t size) {
  char resolved[PATH_MAX];
  if (realpath(path, resolved) == nullptr) return false;
  // An equal length fails too, since the ending NUL needs a byte.
  if (std::strlen(resolved) >= size) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::strcpy(out, resolved);
  return true;
}
