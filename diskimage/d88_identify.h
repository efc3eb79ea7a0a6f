// Whether a file is a D88 disk image, and what the header of one of its
// images says of the disk: the media types, where the chain of images ends,
// whether a header describes a disk at all and why not. Judged from the
// headers and the file's size alone; the verdict carries its reasons as
// data, and the caller words them.
#pragma once

#include <cstdint>

#include "diskimage/d88_reader.h"

// A header value as the file stores it: the reader holds values of 2^31 or
// more as negative numbers.
inline unsigned long Stored(std::int32_t value) {
  return static_cast<unsigned long>(static_cast<std::uint32_t>(value));
}

// The media types of D88 disks: 0x00 2D, 0x10 2DD, 0x20 2HD, 0x30 1D, 0x40 1DD.
inline bool KnownMediaType(std::int32_t type) {
  return type == 0x00 || type == 0x10 || type == 0x20 || type == 0x30 || type == 0x40;
}

// Whether a record carries a deleted mark or a non-zero status (header bytes
// 0x07 and 0x08): a sector the drive or the copying tool could not read as
// good. Reads take such a sector as any other.
inline bool SuspectRecord(const StoredRecord& record) {
  return record.deleted != 0 || record.status != 0;
}

// Where the chain of images of the file open in `reader` ends, by their disk
// sizes; 0 when the file holds no image, -1 when the last image's header
// cannot be read (the system failed: no end is known). Leaves the last image
// selected.
long long ImageChainEnd(D88Reader& reader);

// What an image's header tells of whether the file is a D88 disk.
enum class HeaderVerdict : std::uint8_t {
  kDisk,         // it describes a disk, perhaps a damaged one
  kNoHeader,     // the file is too short for an image header: it holds no image
  kNoDisk,       // its medium and sizes describe no disk (text read as a header, say)
  kNoSuchImage,  // the file holds no such image: nothing to judge
  kUnread,       // the system failed to read the header (GetFileError says why): no verdict
};

// The verdict on one image's header, and the facts it rests on.
struct ImageIdentity {
  HeaderVerdict verdict = HeaderVerdict::kNoSuchImage;
  std::int64_t fileSize = 0;
  bool knownMedium = false;   // its media type is one of the five
  bool sizesFit = false;      // its disk size holds its header and ends within the file
  bool tracksInside = false;  // a track of its table starts inside the file
};

// Judges the header of image `image` (from 0) of the file open in `reader`.
// A disk whose header is right in medium and sizes is a disk; so is a
// damaged one that keeps tracks inside the file, unless both its medium and
// its sizes are wrong. Leaves image `image` selected where there is one.
ImageIdentity IdentifyImage(D88Reader& reader, std::int32_t image);
