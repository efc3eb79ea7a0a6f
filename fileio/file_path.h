// The parts of a path, and the file a path leads to.
//
// Paths are the system's own (bytes on POSIX systems, UTF-8 on Windows).
#pragma once

#include <cstddef>

// Whether `c` ends a folder part of a path: '/', and on Windows also '\\'
// and the ':' of a drive ("C:name").
bool IsFolderSeparator(char c);

// The length of the folder part of `path`, its last separator included (0
// for a name alone).
std::size_t FolderLength(const char* path);

// The last part of `path`: what follows its folder part.
inline const char* BaseName(const char* path) { return path + FolderLength(path); }

// The path of the file `path` names, with every symbolic link followed (on
// Windows the full path), into `out` of `size` bytes.
bool ResolvePath(const char* path, char* out, std::size_t size);
