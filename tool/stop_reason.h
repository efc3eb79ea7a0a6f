// Why a run of the plan stopped, in words that name the sector: one wording
// for the plan report and the put-back's refusals.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diskimage/d88_reader.h"

// A header value as the file stores it: the reader holds values of 2^31 or
// more as negative numbers.
inline unsigned long Stored(std::int32_t value) {
  return static_cast<unsigned long>(static_cast<std::uint32_t>(value));
}

// Writes into `out` (`size` bytes, always terminated) why the run of sectors
// of size code `n` stopped at `end`, asked for `chunk` bytes of that sector,
// on the selected image of `reader`. For example "37/1/4/1 is not on track
// 75" or "track 76 is absent".
void DescribeStop(const D88Reader& reader, std::int32_t n, const RunEnd& end, std::int32_t chunk,
                  char* out, std::size_t size);
