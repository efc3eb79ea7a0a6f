#include "tool/common/cut.h"

#include <cstring>

#include "tool/common/stop_reason.h"

namespace {

// Tells the reader every sector the plan's cuts ask for, so that it walks
// the records where a track starts once for all of them, whichever tracks
// start there and in whatever order the cuts come (the plan range set).
void AskPlanSectors(D88Reader& reader) {
  SectorAsk asks[D88Reader::kMaxAskedSectors];
  std::int32_t count = 0;
  for (const PlannedCut& cut : BuildCutPlan().cuts) {
    if (cut.n < 0 || cut.n > 23) continue;
    std::int32_t track = cut.track, c = cut.c, h = cut.h, r = cut.r;
    const std::int32_t chunk = 128 << cut.n;
    for (std::int32_t at = 0; at < cut.skip + cut.length && count < D88Reader::kMaxAskedSectors;
         at += chunk) {
      asks[count++] = {track, c, h, r, cut.n};
      reader.StepRun(track, c, h, r);
    }
  }
  reader.AskSectors(asks, count);
}

}  // namespace

void ReadCut(D88Reader& reader, std::int32_t image, const PlannedCut& cut, std::uint8_t* buffer,
             CutRead& read) {
  read.got = 0;
  read.end = RunEnd{cut.track, cut.c, cut.h, cut.r, {}, 0, 0, 0};
  read.fromImage = 0;
  read.file = buffer;
  read.pieceCount = 0;
  if (cut.skip < 0 || cut.length < 0 || cut.length > kTransferBufferSize - cut.skip) {
    read.end.place.lookup = SectorLookup::kRefused;
    return;
  }
  const std::int32_t total = cut.skip + cut.length;
  read.file = buffer + cut.skip;
  // A run that breaks off must leave zeros behind it, not an earlier cut's data.
  std::memset(buffer, 0, static_cast<std::size_t>(total));
  if (reader.GetSelectedImage() != image && !reader.SelectImage(image)) {
    const int error = reader.GetFileError();
    read.end.place.lookup = error != 0 ? SectorLookup::kReadError : SectorLookup::kNoImage;
    read.end.error = error;
    return;
  }
  reader.SetSectorRange(kPlanFirstSector, kPlanLastSector);
  AskPlanSectors(reader);

  // The run's log, turned into the file's pieces below.
  static RunSector log[kMaxCutPieces];
  read.got = reader.ReadRun(cut.track, cut.c, cut.h, cut.r, cut.n, buffer, total, read.end, log,
                            kMaxCutPieces);
  if (!read.Takes()) {
    // Nothing is written, so nothing of the image belongs to a file.
    std::memset(buffer, 0, static_cast<std::size_t>(read.end.delivered));
    return;
  }
  std::int32_t at = 0;  // where the next sector's bytes lie in the run
  for (std::int32_t i = 0; i < read.end.taken; ++i) {
    const RunSector& sector = log[i];
    const std::int32_t start = at;
    at += sector.bytes;
    const std::int32_t from = start > cut.skip ? start : cut.skip;
    if (from >= at) continue;  // all of it skipped
    read.pieces[read.pieceCount++] = {
        sector.track,    sector.c,  sector.h,         sector.r, sector.dataOffset + (from - start),
        from - cut.skip, at - from, sector.dataOffset};
    read.fromImage = at - cut.skip;
  }
}

Finding CutStopFinding(const D88Reader& reader, const PlannedCut& cut, const CutRead& read) {
  return StopFinding(reader, cut.n, read.end, 128 << cut.n);
}

void DescribeCutStop(const D88Reader& reader, const PlannedCut& cut, const CutRead& read, char* out,
                     std::size_t size) {
  WordFinding(CutStopFinding(reader, cut, read), out, size);
}

namespace {

// Whether any cut of the plan finds its first sector in image `image`. A
// read the system failed counts as one: that is no sign of a file that is no
// disk.
bool AnyCutTakes(D88Reader& reader, std::int32_t image) {
  for (PlannedCut cut : BuildCutPlan().cuts) {
    cut.length = 128 << cut.n;  // the first sector tells
    std::uint8_t sector[128 << kPlanSizeCode];
    if (cut.skip != 0 || cut.length > static_cast<std::int32_t>(sizeof sector)) return true;
    CutRead read;
    ReadCut(reader, image, cut, sector, read);
    if (read.Takes() || read.end.place.lookup == SectorLookup::kReadError) return true;
  }
  return false;
}

}  // namespace

bool IsNoDisk(D88Reader& reader, std::int32_t image, ImageIdentity& identity) {
  identity = IdentifyImage(reader, image);
  if (identity.verdict == HeaderVerdict::kNoHeader) return true;
  // A header the system failed to read is no sign of a file that is no disk.
  if (identity.verdict == HeaderVerdict::kUnread ||
      identity.verdict == HeaderVerdict::kNoSuchImage) {
    return false;
  }
  const bool noDisk = identity.verdict == HeaderVerdict::kNoDisk && !AnyCutTakes(reader, image);
  reader.SelectImage(image);
  return noDisk;
}

bool NotADisk(D88Reader& reader, std::int32_t image, Finding& why) {
  ImageIdentity identity;
  if (!IsNoDisk(reader, image, identity)) return false;
  why = NoDiskFinding(identity);
  return true;
}

bool NotADiskImage(D88Reader& reader, std::int32_t image, char* out, std::size_t size) {
  Finding why;
  if (!NotADisk(reader, image, why)) return false;
  WordFinding(why, out, size);
  return true;
}
