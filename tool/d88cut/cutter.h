// The extraction driver of d88cut: the fixed plan of nine cuts, and the one
// reader and transfer buffer they share.
#pragma once

#include <cstdint>

#include "tool/common/cut_plan.h"

// Reads `skip` + `length` bytes of the run of sectors that starts at `track`
// and ID (c, h, r, n) of the open image, and writes the last `length` of them
// to the file `name`. A run that breaks off after at least one whole sector
// still gives a file of `length` bytes, zero past what the image delivered.
// Returns true when the file was written.
bool CutFile(const char* name, std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
             std::int32_t n, std::int32_t skip, std::int32_t length);

// Cuts the nine files of image `image` of the D88 file `path` into the
// current folder, with d88cut's messages (d88cut itself cuts image 0).
// Returns the exit status.
int CutImageFiles(const char* path, std::int32_t image);

// The whole program: `d88cut IMAGE`. Returns the exit status.
int D88CutMain(int argc, char* argv[]);
