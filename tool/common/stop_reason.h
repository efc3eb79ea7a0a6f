// The report's words, one wording for the plan report and the put-back's
// refusals: why a run of the plan stopped, naming the sector, and whether a
// file is a D88 disk at all.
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

// The media types of D88 disks: 2D, 2DD, 2HD, 1D, 1DD.
inline bool KnownMediaType(std::int32_t type) {
  return type == 0x00 || type == 0x10 || type == 0x20 || type == 0x30 || type == 0x40;
}

// "byte" for a count of 1, else "bytes": "1 byte", "2 bytes".
const char* BytesWord(long long count);

// When the file open in `reader` holds no image `image` (from 0), writes
// into `out` (`size` bytes, always terminated) what it holds instead, to
// follow the file's name ("holds no disk image", "has only 2 images") and
// returns true; false when it holds that image.
bool DescribeMissingImage(const D88Reader& reader, std::int32_t image, char* out, std::size_t size);

// Where the chain of images of the file open in `reader` ends, by their disk
// sizes; 0 when the file holds no image, -1 when the last image's header
// cannot be read (the system failed: no end is known). Leaves the last image
// selected.
long long ImageChainEnd(D88Reader& reader);

// Whether image `image` (from 0) of the file open in `reader` is no D88
// disk: the file is too short for an image header, or the image's header
// names no known medium or has sizes that do not describe the image, and no
// cut of the plan finds its first sector in it. If so, writes why into `out`
// (`size` bytes, always terminated) in the words d88list --plan, d88put and
// d88split all give: "not a D88 disk image, by its header". Leaves image
// `image` selected where there is one.
bool NotADiskImage(D88Reader& reader, std::int32_t image, char* out, std::size_t size);

// Whether a record carries a deleted mark or a non-zero status (header bytes
// 0x07 and 0x08): a sector the drive or the copying tool could not read as
// good. Cuts take such a sector as any other; the report names it.
inline bool SuspectRecord(const StoredRecord& record) {
  return record.deleted != 0 || record.status != 0;
}

// Writes into `out` (`size` bytes, always terminated) what is suspect of
// `record`, naming it: "37/0/4/1 has a deleted mark", "37/0/4/1 was read
// with an error (status 0xB0)", or "37/0/4/1 has a deleted mark and was read
// with an error (status 0xB0)". The report, the JSON listing and the map
// all say it so.
void DescribeSuspect(const StoredRecord& record, char* out, std::size_t size);
