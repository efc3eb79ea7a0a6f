#include "diskimage/d88_reader.h"

#include <cstring>

namespace {

// Two's-complement reinterpretation, as the on-disk value is held in a signed
// 32-bit field: values of 2^31 or more come out negative.
std::int32_t AsInt32(std::uint32_t value) {
  return value <= 0x7FFFFFFFu ? static_cast<std::int32_t>(value)
                              : -static_cast<std::int32_t>(~value) - 1;
}

}  // namespace

bool D88Reader::Close() {
  imageCount = 0;
  mediaType = -1;
  writeProtect = -1;
  return file.Close();
}

bool D88Reader::Open(const char* path) {
  Close();
  if (path == nullptr) return true;
  if (!file.Open(path)) return false;

  // Nothing of an earlier file's selection may be read against this one.
  diskSize = 0;
  imageBase = 0;
  std::memset(trackOffsets, 0, sizeof trackOffsets);
  std::memset(diskName, 0, sizeof diskName);

  std::int64_t pos = 0;
  while (imageCount < kMaxImages) {
    imageOffsets[imageCount] = static_cast<std::int32_t>(pos);
    std::uint8_t header[kImageHeaderSize];
    if (!file.Seek(pos) || file.Read(header, kImageHeaderSize) < kImageHeaderSize) break;
    ++imageCount;
    // A disk size of 0 finds the same image again, up to the cap; that is
    // how such files have always been read.
    pos += ReadLe32(header + kHeaderDiskSizeOffset);
    if (pos > kMaxFileOffset) break;
  }
  return true;
}

bool D88Reader::SelectImage(std::int32_t index) {
  if (!file.IsOpen()) return false;
  imageBase = -1;
  mediaType = -1;
  writeProtect = -1;
  diskSize = 0;
  std::memset(diskName, 0, sizeof diskName);
  if (index < 0 || index >= imageCount) return false;

  std::uint8_t header[kImageHeaderSize];
  if (!file.Seek(imageOffsets[index]) || file.Read(header, kImageHeaderSize) < kImageHeaderSize) {
    return false;
  }
  imageBase = imageOffsets[index];
  for (int t = 0; t < kTrackSlots; ++t) {
    trackOffsets[t] = AsInt32(ReadLe32(header + kHeaderTrackTableOffset + 4 * t));
  }
  mediaType = header[kHeaderMediaTypeOffset];
  writeProtect = header[kHeaderWriteProtectOffset];
  diskSize = AsInt32(ReadLe32(header + kHeaderDiskSizeOffset));
  for (int i = 0; i < kDiskNameSize && header[kHeaderNameOffset + i] != 0; ++i) {
    diskName[i] = static_cast<char>(header[kHeaderNameOffset + i]);
  }
  return true;
}

void D88Reader::SetSectorRange(std::int32_t first, std::int32_t last) {
  firstSector = first;
  lastSector = last;
}

SectorLookup D88Reader::SeekTrack(std::int32_t track) {
  if (!file.IsOpen() || track < 0 || track >= kTrackSlots) return SectorLookup::kNoTrack;
  const std::int32_t offset = trackOffsets[track];
  if (offset == 0) return SectorLookup::kTrackAbsent;
  // A negative offset or size is one of 2^31 or more: out of reach.
  if (offset < 0 || offset > diskSize ||
      !file.Seek(static_cast<std::int64_t>(imageBase) + offset)) {
    return SectorLookup::kTrackOutside;
  }
  return SectorLookup::kFound;
}

SectorPlace D88Reader::FindSector(std::int32_t track, std::int32_t c, std::int32_t h,
                                  std::int32_t r, std::int32_t n) {
  SectorPlace place;
  place.lookup = SeekTrack(track);
  if (place.lookup != SectorLookup::kFound) return place;
  for (std::int32_t i = 0;; ++i) {
    place.record = i;
    std::uint8_t header[kSectorHeaderSize];
    if (file.Read(header, kSectorHeaderSize) < kSectorHeaderSize) {
      place.lookup = SectorLookup::kFileEnds;
      return place;
    }
    const std::int32_t count = ReadLe16(header + kSectorCountOffset);
    if (count == 0) {
      place.lookup = SectorLookup::kCountZero;
      return place;
    }
    const std::int32_t dataSize = ReadLe16(header + kSectorDataSizeOffset);
    if (header[kSectorCylinderOffset] == c && header[kSectorHeadOffset] == h &&
        header[kSectorNumberOffset] == r && header[kSectorSizeCodeOffset] == n) {
      // Real disks carry duplicate IDs (copy protection): the first stored
      // record wins.
      place.dataOffset = file.Position();
      place.dataSize = dataSize;
      return place;  // found, and the file stands at the data
    }
    if (!file.Skip(dataSize)) {
      place.lookup = SectorLookup::kRecordOutOfReach;
      return place;
    }
    // An equality test: when the records' counts disagree, the scan runs on
    // past the track's end, as it always has.
    if (i == count - 1) {
      place.lookup = SectorLookup::kNotOnTrack;
      return place;
    }
  }
}

std::int32_t D88Reader::ReadFound(const SectorPlace& place, std::uint8_t* dest,
                                  std::int32_t limit) {
  if (place.lookup != SectorLookup::kFound) return 0;
  // Data may start just past 2^31 - 1 when its header did not: it is read
  // from where the header left the file, never sought.
  return file.Read(dest, place.dataSize < limit ? place.dataSize : limit);
}

std::int32_t D88Reader::ReadSector(std::int32_t track, std::int32_t c, std::int32_t h,
                                   std::int32_t r, std::int32_t n, std::uint8_t* dest,
                                   std::int32_t limit) {
  if (limit < 0) return 0;
  return ReadFound(FindSector(track, c, h, r, n), dest, limit);
}

std::int32_t D88Reader::ReadSectors(std::int32_t track, std::int32_t c, std::int32_t h,
                                    std::int32_t r, std::int32_t n, std::uint8_t* dest,
                                    std::int32_t total) {
  RunEnd end;
  return ReadRun(track, c, h, r, n, dest, total, end);
}

std::int32_t D88Reader::ReadRun(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                                std::int32_t n, std::uint8_t* dest, std::int32_t total,
                                RunEnd& end) {
  end = RunEnd{track, c, h, r, {}, 0};
  if (n < 0 || n > 23) {
    end.place.lookup = SectorLookup::kRefused;
    return 0;
  }
  std::int32_t chunk = 128 << n;
  std::int32_t sum = 0;
  while (sum < total) {
    if (total - sum < chunk) chunk = total - sum;
    end = RunEnd{track, c, h, r, FindSector(track, c, h, r, n), 0};
    end.delivered = ReadFound(end.place, dest + sum, chunk);
    if (end.delivered < chunk) return sum;
    sum += chunk;
    StepRun(track, c, h, r);
  }
  return sum;
}

void D88Reader::StepRun(std::int32_t& track, std::int32_t& c, std::int32_t& h,
                        std::int32_t& r) const {
  // After a sector was found its ID was 0-255, so none of these can overflow.
  if (r == lastSector) {
    ++track;
    if (h == 0) {
      h = 1;
    } else {
      h = 0;
      ++c;
    }
    r = firstSector;
  } else {
    ++r;
  }
}

std::int32_t D88Reader::ListSectorIds(std::int32_t track, std::uint8_t* out,
                                      std::int32_t capacity) {
  if (SeekTrack(track) != SectorLookup::kFound) return 0;
  std::int32_t written = 0;
  for (std::int32_t i = 0; capacity - written >= 4; ++i) {
    std::uint8_t header[kSectorHeaderSize];
    if (file.Read(header, kSectorHeaderSize) < kSectorHeaderSize) break;
    std::memcpy(out + written, header + kSectorCylinderOffset, 4);
    written += 4;
    if (!file.Skip(ReadLe16(header + kSectorDataSizeOffset))) break;
    if (i == ReadLe16(header + kSectorCountOffset) - 1) break;
  }
  return written;
}
