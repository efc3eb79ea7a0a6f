#include "tool/common/image_extent.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "diskimage/d88_identify.h"
#include "tool/common/stop_reason.h"

void ImageExtents::Read(D88Reader& reader) {
  count = reader.GetImageCount();
  for (std::int32_t i = 0; i < count; ++i) starts[i] = reader.GetImageOffset(i);
  lastEnd = 0;
  unlisted = -1;
  if (count == 0) return;
  const std::int32_t selected = reader.GetSelectedImage();
  const long long chainEnd = ImageChainEnd(reader);
  // The last image keeps its header, whatever size it claims. Of one whose
  // header the system failed to read no end is known: all that follows its
  // start counts as its.
  lastEnd = chainEnd < 0 ? std::numeric_limits<std::int64_t>::max()
                         : std::max<std::int64_t>(chainEnd, starts[count - 1] + kImageHeaderSize);
  // A header the chain leads to after the last image listed is one more
  // image, as the reader would count it; all after it counts as those
  // images' bytes.
  if (count == kMaxImages && chainEnd > starts[count - 1] &&
      chainEnd + kImageHeaderSize <= reader.GetFileSize()) {
    unlisted = chainEnd;
    lastEnd = chainEnd;
  }
  // -1 leaves nothing selected, as before.
  if (reader.GetSelectedImage() != selected) reader.SelectImage(selected);
}

std::int64_t ImageExtents::Start(std::int32_t image) const {
  return image >= 0 && image < count ? starts[image] : -1;
}

std::int64_t ImageExtents::End(std::int32_t image) const {
  if (image < 0 || image >= count) return Start(image);
  for (std::int32_t next = image + 1; next < count; ++next) {
    if (starts[next] > starts[image]) return starts[next];
  }
  return lastEnd;
}

std::int32_t ImageExtents::Holding(std::int64_t at) const {
  // The chain only moves forward: the last image that starts at or before
  // `at` is the one that can hold it.
  if (unlisted >= 0 && at >= unlisted) return kMaxImages;
  std::int32_t image = -1;
  for (std::int32_t i = 0; i < count && starts[i] <= at; ++i) image = i;
  if (image < 0 || at >= End(image)) return -1;
  while (image > 0 && starts[image - 1] == starts[image]) --image;
  return image;
}

void BytesPast(const CutRead& read, std::int64_t end, CutReach& reach) {
  for (std::int32_t i = 0; i < read.pieceCount; ++i) {
    const CutPiece& piece = read.pieces[i];
    const std::int64_t from = std::max(piece.imageOffset, end);
    const std::int64_t to = piece.imageOffset + piece.bytes;
    if (from >= to) continue;
    if (reach.bytes == 0) {
      reach.at = from;
      reach.sector = &piece;
    }
    reach.bytes += static_cast<std::int32_t>(to - from);
  }
}

CutReach ReachOfCut(const ImageExtents& extents, std::int32_t image, const CutRead& read) {
  CutReach reach;
  // A record lies past its image's start: track offsets count from it and
  // are positive.
  const std::int64_t end = extents.End(image);
  BytesPast(read, end, reach);
  // The image named is the first one the cut's bytes reach into, in the
  // order of its run.
  for (std::int32_t i = 0; i < read.pieceCount && reach.into < 0; ++i) {
    const CutPiece& piece = read.pieces[i];
    const std::int64_t from = std::max(piece.imageOffset, end);
    if (from >= piece.imageOffset + piece.bytes) continue;
    reach.into = extents.Holding(from);
    if (reach.into >= 0) {
      reach.at = from;
      reach.sector = &piece;
    }
  }
  return reach;
}

Finding ReachFinding(const PlannedCut& cut, std::int32_t image, const CutReach& reach) {
  Finding finding;
  if (reach.bytes == 0) return finding;
  const CutPiece& sector = *reach.sector;
  finding.kind = FindingKind::kPastImage;
  std::snprintf(finding.cut, sizeof finding.cut, "%s", cut.name);
  finding.bytes = reach.bytes;
  finding.sector[0] = sector.c;
  finding.sector[1] = sector.h;
  finding.sector[2] = sector.r;
  finding.sector[3] = cut.n;
  finding.image = image;
  finding.into = reach.into;
  return finding;
}
