// Which image of a file a byte belongs to. The images lie where the chain of
// disk sizes puts them: image k holds the bytes from its start to where
// image k + 1 starts, and the last image its header and its disk size.
// Images that start at one place (a disk size of 0) are one image, which the
// first of them names. A record's data is not bounded by its image: it can
// run on into the next image's bytes, which a cut then takes. The reader
// lists the first kMaxImages images; the bytes of those past them, from
// where the chain leaves the last one listed, still belong to an image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diskimage/d88_reader.h"
#include "tool/common/cut.h"
#include "tool/common/cut_plan.h"
#include "tool/common/stop_reason.h"

// The images' places in the file open in a reader, worked out once.
class ImageExtents {
 public:
  // Reads them from `reader`, whose selection is left as it was.
  void Read(D88Reader& reader);

  // The first byte past image `image`'s bytes (its start when the image
  // does not exist).
  std::int64_t End(std::int32_t image) const;
  // Where image `image` starts, or -1 when there is no such image.
  std::int64_t Start(std::int32_t image) const;
  // The image whose bytes hold the file offset `at`: kMaxImages for one past
  // those the reader lists, -1 when it lies past the last image's.
  std::int32_t Holding(std::int64_t at) const;

 private:
  std::int32_t count = 0;
  std::int64_t starts[kMaxImages] = {};
  std::int64_t lastEnd = 0;
  std::int64_t unlisted = -1;  // where the images past those listed start, -1: none
};

// What of a cut lies past its image: `bytes` bytes, the first of them at
// `at` in the file, in the data of `sector` and in image `into` (-1: in
// none; kMaxImages: in one past those the reader lists).
struct CutReach {
  std::int32_t bytes = 0;
  std::int64_t at = 0;
  const CutPiece* sector = nullptr;
  std::int32_t into = -1;
};

// The bytes of `read` at or past `end` in the file; the first of them in
// `reach` (its `into` is left -1).
void BytesPast(const CutRead& read, std::int64_t end, CutReach& reach);

// What `read`, a cut of image `image`, takes from past that image's bytes.
CutReach ReachOfCut(const ImageExtents& extents, std::int32_t image, const CutRead& read);

// The note on cut `cut` of image `image` that reaches past its image, as
// every listing form words it: "MUS04: 256 bytes, from 38/0/1/1 on, lie in
// image 1, past the end of image 0". Of kind kNone when the cut stays in its
// image.
Finding ReachFinding(const PlannedCut& cut, std::int32_t image, const CutReach& reach);
