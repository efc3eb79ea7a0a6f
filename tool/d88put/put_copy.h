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

// Copies the image open in `input` (named `image` in messages), which was
// `original` when it was opened, into `out` with every patch of `files` in
// place. The image is read through `input` itself, which stays open.
bool WritePatchedCopy(const char* image, ByteFile& input, const FileInfo& original,
                      const PutFiles& files, Replacement& out, PutLog& log);

// Cuts each file of `files` from the image it went into (files.imageIndex)
// of the new file at `path`: it must give the file's bytes back.
bool NewImageGivesBackTheFiles(const char* path, const PutFiles& files, PutLog& log);
