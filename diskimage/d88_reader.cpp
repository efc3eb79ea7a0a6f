#include "diskimage/d88_reader.h"

#include <cerrno>
#include <cstring>

namespace {

// A sector's ID as one number: C, H, R and N, a byte each; false when one
// lies outside 0-255, which no stored ID matches.
bool PackId(std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n, std::uint32_t& id) {
  if ((c | h | r | n) & ~0xFF) return false;
  id = static_cast<std::uint32_t>(c) << 24 | static_cast<std::uint32_t>(h) << 16 |
       static_cast<std::uint32_t>(r) << 8 | static_cast<std::uint32_t>(n);
  return true;
}

std::uint32_t HeaderId(const std::uint8_t* header) {
  return static_cast<std::uint32_t>(header[kSectorCylinderOffset]) << 24 |
         static_cast<std::uint32_t>(header[kSectorHeadOffset]) << 16 |
         static_cast<std::uint32_t>(header[kSectorNumberOffset]) << 8 |
         header[kSectorSizeCodeOffset];
}

// The first slot of a key in a table of 2^k slots, `mask` = 2^k - 1.
std::uint32_t SlotOf(std::uint64_t key, std::uint32_t mask) {
  key ^= key >> 33;
  key *= 0xFF51AFD7ED558CCDull;
  key ^= key >> 33;
  return static_cast<std::uint32_t>(key) & mask;
}

constexpr std::uint32_t kSlotMask = 2 * D88Reader::kMaxAskedSectors - 1;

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
  // What was asked and walked is of this file.
  std::memset(askUsed, 0, sizeof askUsed);
  askedCount = 0;
  ForgetWalks();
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
    if (!ReadImageHeader(pos, header)) break;
    ++imageCount;
    // A disk size of 0 finds the same image again, up to the cap; that is
    // how such files have always been read.
    pos += ReadLe32(header + kHeaderDiskSizeOffset);
    if (pos > kMaxFileOffset) break;
  }
  return true;
}

// The images of a file are walked, and listed, by their headers alone: a
// buffer read at each of them, on a file of many disks, made most of what a
// run read. What a run reads of a selected image after its header is read in
// whole buffers all the same. The first header is read with what follows it,
// the start of the file, which a run most often reads next.
bool D88Reader::ReadImageHeader(std::int64_t offset, std::uint8_t* header) {
  const std::int32_t firstRead = file->FirstRead();
  if (offset > 0 && firstRead > kImageHeaderSize) file->SetFirstRead(kImageHeaderSize);
  const bool read = file->Seek(offset) && file->Read(header, kImageHeaderSize) == kImageHeaderSize;
  file->SetFirstRead(firstRead);
  return read;
}

bool D88Reader::SelectImage(std::int32_t index) {
  if (!file->IsOpen()) return false;
  Unselect();
  if (index < 0 || index >= imageCount) return false;

  std::uint8_t header[kImageHeaderSize];
  if (!ReadImageHeader(imageOffsets[index], header)) return false;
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
  return WalkRecords(record, visit);
}

template <typename Visit>
SectorLookup D88Reader::WalkRecords(std::int32_t& record, Visit visit) {
  for (record = 0;; ++record) {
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

void D88Reader::AskSectors(const SectorAsk* asks, std::int32_t count) {
  bool added = false;
  for (std::int32_t i = 0; i < count && askedCount < kMaxAskedSectors; ++i) {
    const SectorAsk& ask = asks[i];
    std::uint32_t id = 0;
    if (ask.track < 0 || ask.track >= kTrackSlots || !PackId(ask.c, ask.h, ask.r, ask.n, id) ||
        IsAsked(ask.track, id)) {
      continue;
    }
    const std::uint64_t key = static_cast<std::uint64_t>(ask.track) << 32 | id;
    std::uint32_t slot = SlotOf(key, kSlotMask);
    while (askUsed[slot]) slot = (slot + 1) & kSlotMask;
    askUsed[slot] = true;
    askKeys[slot] = key;
    asked[askedCount++] = key;
    added = true;
  }
  // The walks noted so far did not look for them.
  if (added) ForgetWalks();
}

bool D88Reader::IsAsked(std::int32_t track, std::uint32_t id) const {
  const std::uint64_t key = static_cast<std::uint64_t>(track) << 32 | id;
  for (std::uint32_t slot = SlotOf(key, kSlotMask); askUsed[slot]; slot = (slot + 1) & kSlotMask) {
    if (askKeys[slot] == key) return true;
  }
  return false;
}

void D88Reader::ForgetWalks() {
  walkCount = 0;
  notedCount = 0;
  walksImage = selectedImage;
  // The notes of earlier walks are told by their stamp; should it come
  // round to 0 again, they are cleared.
  if (++notedStamp == 0) {
    std::memset(noted, 0, sizeof noted);
    notedStamp = 1;
  }
}

const D88Reader::NotedSector* D88Reader::FindNoted(std::int64_t at, std::uint32_t id) const {
  const std::uint64_t key = static_cast<std::uint64_t>(at) << 32 ^ id;
  for (std::uint32_t slot = SlotOf(key, kSlotMask); noted[slot].stamp == notedStamp;
       slot = (slot + 1) & kSlotMask) {
    if (noted[slot].at == at && noted[slot].id == id) return &noted[slot];
  }
  return nullptr;
}

// One walk from a track start answers every lookup asked of it: it notes
// the first record of each ID asked of a track that starts there, up to
// where a lookup would stop (a record that claims 0 sectors), and goes on
// to where ListRecords would stop, counting the records. A walk the system
// broke off notes no end.
const D88Reader::StartWalk* D88Reader::WalkStartAt(std::int64_t at) {
  for (std::int32_t i = 0; i < walkCount; ++i) {
    if (walks[i].at == at) return &walks[i];
  }
  if (walkCount == kTrackSlots) return nullptr;
  // The IDs asked of the tracks that start here.
  if (++walkStamp == 0) {
    std::memset(walkIdStamps, 0, sizeof walkIdStamps);
    walkStamp = 1;
  }
  std::int32_t wanted = 0;
  for (std::int32_t i = 0; i < askedCount; ++i) {
    const std::int32_t track = static_cast<std::int32_t>(asked[i] >> 32);
    const std::int32_t offset = trackOffsets[track];
    if (offset <= 0 || offset > diskSize || static_cast<std::int64_t>(imageBase) + offset != at) {
      continue;
    }
    const std::uint32_t id = static_cast<std::uint32_t>(asked[i]);
    std::uint32_t slot = SlotOf(id, kSlotMask);
    while (walkIdStamps[slot] == walkStamp && walkIds[slot] != id) slot = (slot + 1) & kSlotMask;
    if (walkIdStamps[slot] == walkStamp) continue;
    walkIdStamps[slot] = walkStamp;
    walkIds[slot] = id;
    walkIdMet[slot] = false;
    ++wanted;
  }

  StartWalk& walk = walks[walkCount];
  // A walk that looks for nothing only counts.
  walk = StartWalk{at, SectorLookup::kFound, 0, SectorLookup::kFound, 0, wanted > 0, false};
  bool finding = true;
  bool passed = false;  // passedId is one the walk has nothing (more) to do with
  std::uint32_t passedId = 0;
  std::int32_t met = 0;
  std::int32_t record = 0;
  const SectorLookup ended = WalkRecords(record, [&](const std::uint8_t* header) {
    const std::int32_t index = met++;
    if (!finding || wanted == 0) return Visited::kGoOn;
    // A record that claims 0 sectors ends a lookup before its ID is read.
    if (ReadLe16(header + kSectorCountOffset) == 0) {
      finding = false;
      walk.findEnd = SectorLookup::kCountZero;
      walk.findRecord = index;
      return Visited::kGoOn;
    }
    // Runs of one ID (blank records) are passed over at the cost of a compare.
    const std::uint32_t id = HeaderId(header);
    if (passed && id == passedId) return Visited::kGoOn;
    std::uint32_t slot = SlotOf(id, kSlotMask);
    while (walkIdStamps[slot] == walkStamp && walkIds[slot] != id) slot = (slot + 1) & kSlotMask;
    if (walkIdStamps[slot] != walkStamp || walkIdMet[slot]) {
      passed = true;
      passedId = id;
      return Visited::kGoOn;
    }
    // Real disks carry duplicate IDs (copy protection): the first stored
    // record wins.
    walkIdMet[slot] = true;
    const std::int64_t data = file->Position();
    const std::uint64_t key = static_cast<std::uint64_t>(at) << 32 ^ id;
    std::uint32_t place = SlotOf(key, kSlotMask);
    while (noted[place].stamp == notedStamp) {
      // Noted by a walk the system broke off, at the same place.
      if (noted[place].at == at && noted[place].id == id) return Visited::kGoOn;
      place = (place + 1) & kSlotMask;
    }
    // Data that starts past 2^31 - 1 cannot be sought again: that lookup
    // walks on its own.
    if (data > kMaxFileOffset || notedCount == kMaxAskedSectors) {
      walk.noted = false;
    } else {
      noted[place] = {at, id, notedStamp, index, ReadLe16(header + kSectorDataSizeOffset), data};
      ++notedCount;
    }
    return Visited::kGoOn;
  });
  if (finding && wanted > 0) {
    walk.findEnd = ended;
    walk.findRecord = record;
  }
  if (ended != SectorLookup::kReadError) {
    walk.listEnd = ended;
    walk.listed = met;
    walk.counted = true;
  } else if (finding) {
    // The lookup that walked gets the system's failure, as its own walk
    // would; the next one walks again.
    return &walk;
  }
  ++walkCount;
  return &walk;
}

bool D88Reader::NotedPlace(std::int32_t track, std::uint32_t id, SectorPlace& place) {
  const SectorLookup start = SeekTrack(track);
  if (start != SectorLookup::kFound) {
    place.lookup = start;
    return true;
  }
  if (walksImage != selectedImage) ForgetWalks();
  const std::int64_t at = static_cast<std::int64_t>(imageBase) + trackOffsets[track];
  const StartWalk* walk = WalkStartAt(at);
  if (walk == nullptr) return false;
  if (const NotedSector* sector = FindNoted(at, id)) {
    // ReadFound reads from where the file stands.
    if (!file->Seek(sector->dataOffset)) return false;
    place.lookup = SectorLookup::kFound;
    place.record = sector->record;
    place.dataOffset = sector->dataOffset;
    place.dataSize = sector->dataSize;
    return true;
  }
  if (!walk->noted) return false;
  place.lookup = walk->findEnd;
  place.record = walk->findRecord;
  return true;
}

SectorPlace D88Reader::FindSector(std::int32_t track, std::int32_t c, std::int32_t h,
                                  std::int32_t r, std::int32_t n) {
  SectorPlace place;
  std::uint32_t id = 0;
  if (askedCount > 0 && PackId(c, h, r, n, id) && IsAsked(track, id) &&
      NotedPlace(track, id, place)) {
    return place;
  }
  place = SectorPlace();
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
  // One walk counts the records of every track that starts where this one
  // does.
  if (SeekTrack(track) == SectorLookup::kFound) {
    if (walksImage != selectedImage) ForgetWalks();
    const StartWalk* walk = WalkStartAt(static_cast<std::int64_t>(imageBase) + trackOffsets[track]);
    if (walk != nullptr && walk->counted) {
      if (end != nullptr) *end = walk->listEnd;
      return walk->listed;
    }
  }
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
