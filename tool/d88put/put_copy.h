// The new image d88put writes: a copy of the old one with the files' bytes
// in place, checked by cutting the files from it again.
#pragma once

#include <cstdint>

#include "diskimage/byte_file.h"
#include "diskimage/d88_reader.h"
#include "diskimage/file_info.h"
#include "fileio/replacement.h"
#include "tool/common/cut.h"
#include "tool/d88put/put_files.h"
#include "tool/d88put/put_log.h"

// What the copy and its check work in. Too large for the stack; nothing in
// it outlives a call, so one serves every run.
struct CopyRoom {
  std::uint8_t buffer[ByteFile::kBufferSize];
  // The new image, read back: only the headers the walk of its images meets
  // and the records of the cuts, in pieces that start as small as a header.
  ByteFile newImage;
  D88Reader checker;
  std::uint8_t block[kTransferBufferSize];
  CutRead read;
};

// Copies the image open in `input` (named `image` in messages), which was
// `original` when it was opened, into `out` with every patch of `files` in
// place, through `room`. The system copies the unchanged bytes where it can
// (they do not pass through the program), and the patched ones are written
// between them; whatever the program reads of the image it reads through
// `input` itself, which stays open. A failed read is said; a failed write
// or copy is left to the caller, as out.FailedStep() tells it.
bool WritePatchedCopy(const char* image, ByteFile& input, const FileInfo& original,
                      const PutFiles& files, CopyRoom& room, Replacement& out, PutLog& log);

// Cuts each file of `files` from the image it went into (files.imageIndex)
// of the new file at `path`, in `room`: it must give the file's bytes back.
// Messages say that `image`, which the new file was to replace, is
// unchanged.
bool NewImageGivesBackTheFiles(const char* path, const char* image, const PutFiles& files,
                               CopyRoom& room, PutLog& log);
