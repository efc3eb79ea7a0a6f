/*
 * Measures a path up to its last separator: "a/b" gives 2.
 */
#include "fileio/file_path.h"

std::size_t FolderLength(const char* path) {
  std::size_t folder = 0;
  for (std::size_t i = 0; path[i] != '\0'; ++i) {
    if (IsFolderSeparator(path[i])) folder = i + 1;
  }
  return folder;
}
