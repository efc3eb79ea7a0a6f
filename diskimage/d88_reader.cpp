#include "diskimage/d88_reader.h"

#include <cerrno>
#include <cstring>

namespace {

// Two's-complement reinterpretation, as the on-disk value is held in a signed
// 32-bit field: values of 2^31 or more come out negative.
std::int32_t AsInt32(std::uint32_t value) {
  return value <= 0x7FFFFFFFu ? static_cast<std::int32_t>(value)
                              : -static_cast<std::int32_t>(~value) - 1;
}

}  // namespace

void D88Reader::Unselect() {
  selectedImage = -1;
  imageBase = -1;
  mediaType = -1;
  writeProtect = -1;
  diskSize = 0;
  std::memset(trackOffsets, 0, sizeof trackOffsets);
  std::memset(diskName, 0, sizeof diskName);
}

bool D88Reader::Close() {
  imageCount = 0;
  selectedImage = -1;
  mediaType = -1;
  writeProtect = -1;
  // A file lent by the caller stays open: it is the caller's to close.
  const bool closed = file != &own || own.Close();
  file = &own;
  return closed;
}

bool D88Reader::Open(const char* path) {
  Close();
  if (path == nullptr) return true;
  if (!own.Open(path)) return false;
  return Walk();
}

bool D88Reader::Open(ByteFile& opened) {
  Close();
  if (!opened.IsOpen()) {
    errno = EBADF;
    return false;
  }
  file = &opened;
  return Walk();
}

bool D88Reader::Walk() {
  // Nothing of an earlier file's selection may be read against this one.
  Unselect();
  imageBase = 0;

  std::int64_t pos = 0;
  while (imageCount < kMaxImages) {
    imageOffsets[imageCount] = static_cast<std::int32_t>(pos);
    std::uint8_t header[kImageHeaderSize];
    if (!file->Seek(pos) || file->Read(header, kImageHeaderSize) < kImageHeaderSize) break;
    ++imageCount;
    // A disk size of 0 finds the same image again, up to the cap; that is
    // how such files have always been read.
    pos += ReadLe32(header + kHeaderDiskSizeOffset);
    if (pos > kMaxFileOffset) break;
  }
  return true;
}

bool D88Reader::SelectImage(std::int32_t index) {
  if (!file->IsOpen()) return false;
  Unselect();
  if (index < 0 || index >= imageCount) return false;

  std::uint8_t header[kImageHeaderSize];
  if (!file->Seek(imageOffsets[index]) || file->Read(header, kImageHeaderSize) < kImageHeaderSize) {
    return false;
  }
  selectedImage = index;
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
  if (!file->IsOpen() || track < 0 || track >= kTrackSlots) return SectorLookup::kNoTrack;
  if (selectedImage < 0) return SectorLookup::kNoImage;
  const std::int32_t offset = trackOffsets[track];
  if (offset == 0) return SectorLookup::kTrackAbsent;
  // A negative offset or size is one of 2^31 or more: out of reach.
  if (offset < 0 || offset > diskSize ||
      !file->Seek(static_cast<std::int64_t>(imageBase) + offset)) {
    return SectorLookup::kTrackOutside;
  }
  return SectorLookup::kFound;
}

namespace {

// What a walk's visitor makes of a record.
enum class Visited : std::uint8_t {
  kGoOn,       // skip its data and read the next record, unless this one is the last
  kStop,       // the walk ends here, the file standing at this record's data
  kCountZero,  // the walk ends here: the record claims 0 sectors
};

}  // namespace

// Reads the records of `track` in stored order from its first, hands each
// header to `visit` (with `record` its index) and skips its data, until the
// visitor stops the walk (kFound), the record just read is the last by its
// own count (i = count - 1, an equality test: when the records' counts
// disagree the walk runs on past the track's end, as it always has), or the
// file ends. Returns how the walk ended.
template <typename Visit>
SectorLookup D88Reader::WalkTrack(std::int32_t track, std::int32_t& record, Visit visit) {
  record = 0;
  const SectorLookup start = SeekTrack(track);
  if (start != SectorLookup::kFound) return start;
  for (;; ++record) {
    std::uint8_t header[kSectorHeaderSize];
    if (file->Read(header, kSectorHeaderSize) < kSectorHeaderSize) {
      return file->Error() != 0 ? SectorLookup::kReadError : SectorLookup::kFileEnds;
    }
    const Visited visited = visit(header);
    if (visited == Visited::kStop) return SectorLookup::kFound;
    if (visited == Visited::kCountZero) return SectorLookup::kCountZero;
    if (!file->Skip(ReadLe16(header + kSectorDataSizeOffset))) {
      return SectorLookup::kRecordOutOfReach;
    }
    if (record == ReadLe16(header + kSectorCountOffset) - 1) return SectorLookup::kNotOnTrack;
  }
}

SectorPlace D88Reader::FindSector(std::int32_t track, std::int32_t c, std::int32_t h,
                                  std::int32_t r, std::int32_t n) {
  SectorPlace place;
  place.lookup = WalkTrack(track, place.record, [&](const std::uint8_t* header) {
    // A record that claims 0 sectors ends the lookup before its ID is read.
    if (ReadLe16(header + kSectorCountOffset) == 0) return Visited::kCountZero;
    if (header[kSectorCylinderOffset] != c || header[kSectorHeadOffset] != h ||
        header[kSectorNumberOffset] != r || header[kSectorSizeCodeOffset] != n) {
      return Visited::kGoOn;
    }
    // Real disks carry duplicate IDs (copy protection): the first stored
    // record wins.
    place.dataOffset = file->Position();
    place.dataSize = ReadLe16(header + kSectorDataSizeOffset);
    return Visited::kStop;
  });
  return place;
}

std::int32_t D88Reader::ReadFound(const SectorPlace& place, std::uint8_t* dest,
                                  std::int32_t limit) {
  if (place.lookup != SectorLookup::kFound) return 0;
  // Data may start just past 2^31 - 1 when its header did not: it is read
  // from where the header left the file, never sought.
  return file->Read(dest, place.dataSize < limit ? place.dataSize : limit);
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
                                std::int32_t n, std::uint8_t* dest, std::int32_t total, RunEnd& end,
                                RunSector* log, std::int32_t capacity) {
  end = RunEnd{track, c, h, r, {}, 0, 0, 0};
  if (n < 0 || n > 23) {
    end.place.lookup = SectorLookup::kRefused;
    return 0;
  }
  std::int32_t chunk = 128 << n;
  std::int32_t sum = 0;
  std::int32_t taken = 0;
  while (sum < total) {
    if (total - sum < chunk) chunk = total - sum;
    end = RunEnd{track, c, h, r, FindSector(track, c, h, r, n), 0, 0, 0};
    end.delivered = ReadFound(end.place, dest + sum, chunk);
    if (end.delivered > 0 && log != nullptr && taken < capacity) {
      log[taken++] = {track, c, h, r, end.place.dataOffset, end.delivered};
    }
    end.taken = taken;
    if (end.delivered < chunk) {
      // A read the system failed is no damage of the disk's.
      if (end.place.lookup == SectorLookup::kFound && file->Error() != 0) {
        end.place.lookup = SectorLookup::kReadError;
      }
      if (end.place.lookup == SectorLookup::kReadError) end.error = file->Error();
      return sum;
    }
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
  std::int32_t written = 0;
  if (capacity < 4) return 0;
  std::int32_t record = 0;
  // A record that claims 0 sectors does not end the listing.
  WalkTrack(track, record, [&](const std::uint8_t* header) {
    std::memcpy(out + written, header + kSectorCylinderOffset, 4);
    written += 4;
    return capacity - written >= 4 ? Visited::kGoOn : Visited::kStop;
  });
  return written;
}

namespace {

StoredRecord DecodeRecord(const std::uint8_t* header, std::int64_t dataOffset) {
  StoredRecord record;
  record.c = header[kSectorCylinderOffset];
  record.h = header[kSectorHeadOffset];
  record.r = header[kSectorNumberOffset];
  record.n = header[kSectorSizeCodeOffset];
  record.sectorCount = ReadLe16(header + kSectorCountOffset);
  record.density = header[kSectorDensityOffset];
  record.deleted = header[kSectorDeletedOffset];
  record.status = header[kSectorStatusOffset];
  record.dataSize = ReadLe16(header + kSectorDataSizeOffset);
  record.dataOffset = dataOffset;
  return record;
}

}  // namespace

std::int32_t D88Reader::ListRecords(std::int32_t track, StoredRecord* out, std::int32_t capacity,
                                    SectorLookup* end) {
  const std::int32_t room = capacity > 0 ? capacity : 0;
  std::int32_t written = 0;
  std::int32_t record = 0;
  // The walk reads one header past a full `out`, so that a track of exactly
  // `capacity` records is told from a longer one.
  const SectorLookup ended = WalkTrack(track, record, [&](const std::uint8_t* header) {
    if (written == room) return Visited::kStop;
    out[written++] = DecodeRecord(header, file->Position());
    return Visited::kGoOn;
  });
  if (end != nullptr) *end = ended;
  return written;
}

std::int32_t D88Reader::CountRecords(std::int32_t track, SectorLookup* end) {
  std::int32_t met = 0;
  std::int32_t record = 0;
  const SectorLookup ended = WalkTrack(track, record, [&](const std::uint8_t*) {
    ++met;
    return Visited::kGoOn;
  });
  if (end != nullptr) *end = ended;
  return met;
}

bool D88Reader::ReadRecordAt(std::int64_t dataOffset, StoredRecord& record) {
  std::uint8_t header[kSectorHeaderSize];
  if (!file->IsOpen() || dataOffset < kSectorHeaderSize ||
      !file->Seek(dataOffset - kSectorHeaderSize) ||
      file->Read(header, kSectorHeaderSize) < kSectorHeaderSize) {
    return false;
  }
  record = DecodeRecord(header, dataOffset);
  return true;
}
