// The words the writing programs share for the temporary files a stopped run
// left beside a file, and for the programs that have a file open.
#pragma once

#include <cstddef>

#include "fileio/file_openers.h"

// " (emu, pid 1234)", " (emu, pid 1234, and 2 more)", or "" with no one
// seen, for a message: the first of `count` openers and how many more.
void DescribeOpeners(const FileOpener& first, int count, char* out, std::size_t size);

// How a program says a line of RemoveLeftovers: `format` (English, marked
// TrLater) takes the leftover's path and, where it has a second %s, `more`.
// `reporter` is the program's own, passed through.
using LeftoverNote = void (*)(void* reporter, const char* format, const char* path,
                              const char* more);

// Names each temporary file of `tag` that a stopped run left beside `target`
// and removes it (with `remove`; else says it would), unless some process
// still has it open: that one is named and kept. A folder that cannot be
// listed is left as it is, without a word.
void RemoveLeftovers(const char* target, const char* tag, bool remove, LeftoverNote note,
                     void* reporter);
