// d88list --map: a picture of where d88cut's nine blocks lie on an image,
// one line per track that holds records, one character per record as stored.
#pragma once

#include <cstdint>
#include <cstdio>

#include "diskimage/d88_reader.h"
#include "tool/cut_plan.h"

// Writes to `out` the map of image `image` of `reader` for `plan`: for each
// track slot that holds records, "track NNN " and a character per record,
// 64 to a line (continuation lines are indented as far); a blank line, the
// legend, and for each cut that is short or none the report's reason, then
// each record a cut takes that has a deleted mark or a non-zero status.
// With `color`, the characters are coloured by block and those suspect
// records shown on red. A track the system cannot read has the line "track
// NNN unreadable". Returns 2 then, else 0 when every cut is whole, else 1.
int WriteMap(D88Reader& reader, std::int32_t image, const CutPlan& plan, bool color,
             std::FILE* out);
