#include "diskimage/d88_identify.h"

long long ImageChainEnd(D88Reader& reader) {
  const std::int32_t last = reader.GetImageCount() - 1;
  if (last < 0) return 0;
  if (!reader.SelectImage(last)) return -1;
  return reader.GetImageOffset(last) + static_cast<long long>(Stored(reader.GetDiskSize()));
}

ImageIdentity IdentifyImage(D88Reader& reader, std::int32_t image) {
  ImageIdentity identity;
  identity.fileSize = reader.GetFileSize();
  if (reader.GetImageCount() == 0) {
    identity.verdict = HeaderVerdict::kNoHeader;
    return identity;
  }
  if (!reader.SelectImage(image)) {
    identity.verdict =
        reader.GetFileError() != 0 ? HeaderVerdict::kUnread : HeaderVerdict::kNoSuchImage;
    return identity;
  }
  const long long start = reader.GetImageOffset(image);
  const long long diskSize = static_cast<long long>(Stored(reader.GetDiskSize()));
  identity.knownMedium = KnownMediaType(reader.GetMediaType());
  // The image's own size, not the chain's: a blank disk before a cut-short
  // one is a disk, and so is the cut-short one.
  identity.sizesFit = diskSize >= kImageHeaderSize && start + diskSize <= identity.fileSize;
  // Text read as a header has a track table of letters, offsets far past
  // the file's end; a damaged disk keeps tracks that start inside it.
  for (std::int32_t t = 0; t < kTrackSlots && !identity.tracksInside; ++t) {
    const long long offset = static_cast<long long>(Stored(reader.GetTrackOffset(t)));
    identity.tracksInside = offset != 0 && start + offset < identity.fileSize;
  }
  const bool rightHeader = identity.knownMedium && identity.sizesFit;
  const bool wrongHeader = !identity.knownMedium && !identity.sizesFit;
  identity.verdict = !rightHeader && (!identity.tracksInside || wrongHeader)
                         ? HeaderVerdict::kNoDisk
                         : HeaderVerdict::kDisk;
  return identity;
}
