// The temporary files of runs that were stopped: listed on POSIX systems
// with a file system of their own; on Windows and in WebAssembly no folder
// is listed.
#pragma once

#include <cstddef>

#include "diskimage/file_info.h"
#include "fileio/file_openers.h"

// What a run that was stopped (killed) before it finished left beside a
// file: its temporary files, named ".NAME.TAG-XXXXXX" for the file NAME, as
// OutputFile::CreateBeside names them (a long NAME cut short).
struct Leftover {
  const char* path = nullptr;  // in the file's folder; good until the next Next
  bool open = false;           // some process has it open: it is not dead
  int openers = 0;             // of those, how many /proc shows
  FileOpener opener;           // the first of them
};

class LeftoverFiles {
 public:
  LeftoverFiles() = default;
  ~LeftoverFiles();
  LeftoverFiles(const LeftoverFiles&) = delete;
  LeftoverFiles& operator=(const LeftoverFiles&) = delete;

  // Starts listing the folder of `target` (links resolved already) for the
  // temporary files of `tag` beside it; false when the folder cannot be
  // listed (errno says why).
  bool Start(const char* target, const char* tag);
  // The next such regular file, and whether it is open anywhere (a lease
  // tried on it, or where none can be had, /proc); false at the end.
  bool Next(Leftover& out);

 private:
  // Where no temporary files are looked for (Windows, WebAssembly) nothing
  // reads these.
  [[maybe_unused]] void* folder = nullptr;  // the listing (a DIR)
  [[maybe_unused]] std::size_t folderLength = 0;
  [[maybe_unused]] const char* base = nullptr;
  [[maybe_unused]] const char* tag = nullptr;
  [[maybe_unused]] char path[kMaxPathSize] = {};
};
