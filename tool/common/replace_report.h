// The words the writing programs share: for a safe replace (a new file
// beside the old, put in its place) that stopped, one wording for d88put's
// image and d88split's outputs; for an image another program changed while
// d88cut or d88split read it.
#pragma once

#include <cstddef>

#include "fileio/read_watch.h"
#include "fileio/replacement.h"

// What a program says of its own work in those messages.
struct ReplaceWords {
  const char* program;  // "d88put"
  const char* working;  // "d88put worked on it": what went on while the file changed
  const char* left;     // "nothing was written": what a refusal leaves
  const char* made;     // "the new image": the file written beside the old one
};

// Writes into `message` (`size` bytes, always terminated) why the replace of
// `shown` (the name the user gave), whose temporary file was to go into
// `folder` and is `newPath`, stopped at `step`, with `error` the system's
// reason. Past kCreate it says that `shown` is unchanged too, since the
// temporary file it names is gone. False, with nothing written, for the
// steps the caller says in its own terms: kNone, kKeep, kRights and kRemove.
bool DescribeReplaceStop(Replacement::Step step, int error, const char* newPath, const char* shown,
                         const char* folder, const ReplaceWords& words, char* message,
                         std::size_t size);

// Writes into `message` (`size` bytes, always terminated) why what
// `program` wrote from `shown` was taken away (`removed`: "the files cut
// from it were removed"): `check` says what became of it, and `error` why it
// could not be looked at (kNotLooked).
void DescribeChangedWhileRead(ReadCheck check, int error, const char* program, const char* shown,
                              const char* removed, char* message, std::size_t size);

// Big enough for any such message: three paths and the words around them.
constexpr std::size_t kReplaceMessageSize = 3 * kMaxPathSize + 256;
