// The report's words, one wording for the plan report and the put-back's
// refusals: why a run of the plan stopped, naming the sector, why a file is
// no D88 disk, what a record's marks say.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diskimage/d88_identify.h"
#include "diskimage/d88_reader.h"

// Writes into `out` (`size` bytes, always terminated) why the run of sectors
// of size code `n` stopped at `end`, asked for `chunk` bytes of that sector,
// on the selected image of `reader`. For example "37/1/4/1 is not on track
// 75" or "track 76 is absent".
void DescribeStop(const D88Reader& reader, std::int32_t n, const RunEnd& end, std::int32_t chunk,
                  char* out, std::size_t size);

// "byte" for a count of 1, else "bytes": "1 byte", "2 bytes".
const char* BytesWord(long long count);

// When the file open in `reader` holds no image `image` (from 0), writes
// into `out` (`size` bytes, always terminated) what it holds instead, to
// follow the file's name ("holds no disk image", "has only 2 images") and
// returns true; false when it holds that image.
bool DescribeMissingImage(const D88Reader& reader, std::int32_t image, char* out, std::size_t size);

// Writes into `out` (`size` bytes, always terminated) why a file whose image
// `identity` judges is no D88 disk, in the words d88list --plan, d88put and
// d88split all give: "not a D88 disk image, by its header".
void DescribeNoDisk(const ImageIdentity& identity, char* out, std::size_t size);

// Writes into `out` (`size` bytes, always terminated) what is suspect of
// `record`, naming it: "37/0/4/1 has a deleted mark", "37/0/4/1 was read
// with an error (status 0xB0)", or "37/0/4/1 has a deleted mark and was read
// with an error (status 0xB0)". The report, the JSON listing and the map
// all say it so.
void DescribeSuspect(const StoredRecord& record, char* out, std::size_t size);
