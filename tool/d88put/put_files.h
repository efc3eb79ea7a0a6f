// The files d88put puts back: read from where the command line says and
// checked against the cut of the image they go into, so that each byte the cut took
// goes back where it came from, and nothing else is written.
#pragma once

#include <cstdint>

#include "diskimage/byte_file.h"
#include "diskimage/d88_reader.h"
#include "diskimage/file_info.h"
#include "tool/common/cut.h"
#include "tool/common/cut_plan.h"
#include "tool/d88put/put_log.h"

struct PutFile {
  const PlannedCut* cut;
  const char* path;  // where it was read, as messages name it
  std::int32_t size;
  const std::uint8_t* bytes;
  std::int32_t placed;          // the bytes at its start that have a place in the image
  bool changed;                 // it differs from what its cut gives now
  std::int32_t changedBytes;    // how many of its bytes differ so
  std::int32_t changedSectors;  // the sectors those bytes are in
  FileInfo info;                // what the system said of it when it was opened
};

// Bytes of a file that replace bytes of the image.
struct PutPatch {
  std::int64_t offset;  // in the image file
  std::int32_t length;
  std::int32_t file;  // index into PutFiles::files
  const std::uint8_t* bytes;
  std::int32_t track, c, h, r;  // the sector the bytes go into
  std::int32_t changedBytes;    // how many of them differ from the sector's
};

// Every piece of every file: a cut has at most kMaxCutPieces, and all of
// them together read no more than a transfer buffer holds.
constexpr int kMaxPutPatches = kMaxCutPieces + kPlannedCuts;

// The files of one run of d88put, and the bytes they replace. Too large for
// the stack: one object serves every run, and Clear starts each.
class PutFiles {
 public:
  void Clear();

  // Reads the file at `path` as `cut`'s and checks it against the cut of
  // image `imageIndex` of `reader` (the file `image`). What the cut
  // took from the image the file's bytes replace; where the cut wrote zeros,
  // having no place in the image for them, the file must hold zeros too. It
  // must be a regular file; a name that leads to nothing is passed over
  // when `optional`, but a symbolic link that leads nowhere is not.
  void Load(D88Reader& reader, const char* image, const PlannedCut& cut, const char* path,
            bool optional, PutLog& log);

  // Sorts the patches by offset. Two that share bytes (a damaged track table
  // can point two tracks at one place) must agree on them, as they do right
  // after a cut; if they differ, both files are named and it is false.
  bool Agree(PutLog& log);

  bool AnyChanged() const;

  // Whether every file is still what was read from it (the same file,
  // size, modification and change time); each one that is not is named.
  bool NoneTouched(PutLog& log) const;

  std::int32_t imageIndex = 0;  // the image of the file they go into, as the listing numbers it
  int fileCount = 0;
  int patchCount = 0;
  PutFile files[kPlannedCuts];
  PutPatch patches[kMaxPutPatches];

 private:
  // Reads the file at `path`, `cut`'s, into the pool: its bytes, with their
  // number in `got` and what the system said of the file in `info`; or
  // null, said (a file not there is not, when `optional`).
  const std::uint8_t* ReadIntoPool(const PlannedCut& cut, const char* path, bool optional,
                                   PutLog& log, std::int32_t& got, FileInfo& info);

  // Whether the file's `size` bytes at `bytes`, checked against its cut in
  // `read` (`cut`'s), change a byte that belongs to another image of the file
  // `image` than the one they go into; the first such byte is named.
  bool ChangesAnotherImage(D88Reader& reader, const char* image, const PlannedCut& cut,
                           const char* path, std::int32_t size, const std::uint8_t* bytes,
                           PutLog& log);

  ByteFile input;
  std::uint8_t pool[kTransferBufferSize];  // the files' bytes, one after the other
  std::int32_t poolUsed = 0;
  std::uint8_t block[kTransferBufferSize];
  CutRead read;
};
