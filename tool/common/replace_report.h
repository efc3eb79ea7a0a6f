// The words the writing programs share: for a safe replace (a new file
// beside the old, put in its place) that stopped, one wording for d88put's
// image and d88split's outputs; for an image another program changed while
// d88cut or d88split read it.
#pragma once

#include <cstddef>

#include "diskimage/file_info.h"
#include "fileio/read_watch.h"
#include "fileio/replacement.h"

// The sentences a program says of its own work in those messages, each
// whole in its words (marked TrLater, said through Tr).
struct ReplaceWords {
  // The new file could not be written: the reason, then the name shown.
  const char* cannotWrite;  // "cannot write the new image: %s; %s is unchanged"
  // The file could not be looked at again: the name shown, the reason.
  const char* cannotCheck;  // "cannot check that %s is unchanged: %s; nothing was written"
  // Another program changed the file meanwhile: the name shown.
  const char* changed;  // "%s changed while d88put worked on it; nothing was written"
  // ... and what was found in its place cannot be put back: the name shown,
  // where that file is now, the reason.
  const char* notPutBack;
};

// The sentences of a program that read an image another program changed
// meanwhile, which say what became of what it wrote from it: each takes the
// image's name, and `cannotCheck` then the reason it could not be looked at.
struct ChangedWords {
  const char* openedForWriting;
  const char* changed;
  const char* cannotCheck;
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

// Writes into `message` (`size` bytes, always terminated) why what a
// program wrote from `shown` was taken away, in `words`: `check` says what
// became of it, and `error` why it could not be looked at (kNotLooked).
void DescribeChangedWhileRead(ReadCheck check, int error, const char* shown,
                              const ChangedWords& words, char* message, std::size_t size);

// The name of a file's type in the run's language: "a FIFO".
const char* FileTypeWords(FileType type);

// Big enough for any such message: three paths and the words around them, in any language.
constexpr std::size_t kReplaceMessageSize = 3 * kMaxPathSize + 1024;
