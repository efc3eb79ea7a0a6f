#include "tool/d88list/plan_report.h"

#include <cstdio>

#include "tool/common/image_extent.h"
#include "tool/common/stop_reason.h"
#include "tool/d88list/list_run.h"

namespace {

// Notes on a track of the cut that is not laid out as the plan expects.
void WriteLayoutNotes(ListRun& run, std::int32_t track, NoteWriter write) {
  // A track of more records than are listed is counted to its end.
  const TrackModel& model = run.WalkTrack(track, true);
  const std::int32_t count = model.count;
  const std::int32_t listed = model.listed;
  const StoredRecord* records = model.records;
  char note[160];
  if (count > kPlanLastSector - kPlanFirstSector + 1) {
    std::snprintf(note, sizeof note, "track %d holds %d records; the plan reads %d",
                  static_cast<int>(track), static_cast<int>(count),
                  static_cast<int>(kPlanLastSector - kPlanFirstSector + 1));
    write(note);
  }
  for (std::int32_t i = 0; i < listed; ++i) {
    const int n = records[i].n;
    if (n != kPlanSizeCode) {
      char bytes[32] = "";
      if (n <= 23) std::snprintf(bytes, sizeof bytes, " (%ld bytes)", 128L << n);
      std::snprintf(note, sizeof note,
                    "track %d holds sectors of size code %d%s; the plan reads %d-byte sectors",
                    static_cast<int>(track), n, bytes, static_cast<int>(kPlanSectorSize));
      write(note);
      break;
    }
  }
}

// A note for each piece whose record the disk marked: a deleted mark, or a
// status other than 0, which a copying tool stores for a sector it read
// with an error.
void WriteSuspectNotes(ListRun& run, const PlannedCut& cut, NoteWriter write) {
  StoredRecord* suspects = run.cuts.suspects;
  const std::int32_t count = ReadSuspectRecords(run, suspects);
  for (std::int32_t i = 0; i < count; ++i) {
    char what[128];
    DescribeSuspect(suspects[i], what, sizeof what);
    char note[160];
    std::snprintf(note, sizeof note, "%s: %s", cut.name, what);
    write(note);
  }
}

}  // namespace

void WriteHeaderNotes(D88Reader& reader, std::int32_t image, NoteWriter write) {
  char note[256];
  // Whether it is a disk at all is said of the image reported on, as d88put
  // judges the image it puts into.
  if (NotADiskImage(reader, image, note, sizeof note)) write(note);
  if (reader.GetImageCount() == 0) return;
  const long long fileSize = reader.GetFileSize();
  const long long chainEnd = ImageChainEnd(reader);
  if (!reader.SelectImage(image)) return;
  const std::int32_t media = reader.GetMediaType();
  // Of a chain whose last header the system failed to read nothing is said.
  if (chainEnd >= 0 && chainEnd != fileSize) {
    char tail[128];
    if (chainEnd < fileSize) {
      const long long left = fileSize - chainEnd;
      std::snprintf(tail, sizeof tail, "%lld %s %s the last image", left, BytesWord(left),
                    left == 1 ? "follows" : "follow");
    } else {
      const long long past = chainEnd - fileSize;
      std::snprintf(tail, sizeof tail, "the last image runs %lld %s past the end of the file", past,
                    BytesWord(past));
    }
    std::snprintf(note, sizeof note,
                  "the disk sizes add up to %lld bytes; the file holds %lld, so %s", chainEnd,
                  fileSize, tail);
    write(note);
  }
  for (std::int32_t track = 0; track < kTrackSlots; ++track) {
    const std::int32_t offset = reader.GetTrackOffset(track);
    if (offset > 0 && offset < kImageHeaderSize) {
      std::snprintf(note, sizeof note,
                    "track %d starts at 0x%lX, inside the %d-byte header (a 160-track table "
                    "puts track 0 at 0x2A0)",
                    static_cast<int>(track), Stored(offset), kImageHeaderSize);
      write(note);
      break;
    }
  }
  if (!KnownMediaType(media)) {
    std::snprintf(note, sizeof note,
                  "media type 0x%02X is none of 0x00 (2D), 0x10 (2DD), 0x20 (2HD), 0x30 (1D), "
                  "0x40 (1DD)",
                  static_cast<unsigned>(media));
    write(note);
  }
  if (reader.GetWriteProtect() != 0) {
    std::snprintf(note, sizeof note, "the disk is write-protected (0x%02X at 0x1A)",
                  static_cast<unsigned>(reader.GetWriteProtect()));
    write(note);
  }
}

const CutReport& ReportCut(ListRun& run, std::int32_t image, const PlannedCut& cut) {
  D88Reader& reader = run.reader;
  CutRead& cutRead = run.cuts.cutRead;
  CutReport& report = run.cuts.report;
  ReadCut(reader, image, cut, run.cuts.runBuffer, cutRead);
  if (cutRead.end.place.lookup == SectorLookup::kReadError) {
    run.Unreadable(cutRead.end.track, cutRead.end.error);
  }
  const std::int32_t total = cut.skip + cut.length;
  const std::int32_t chunk = 128 << cut.n;
  report.whole = cutRead.got == total;
  report.state = report.whole ? "whole" : cutRead.got > 0 ? "short" : "none";
  report.sectors = cutRead.got / chunk;
  report.of = total / chunk;
  report.reason[0] = '\0';
  report.zeros = 0;
  report.read = &cutRead;
  report.reach[0] = '\0';
  if (cutRead.pieceCount > 0) {
    ImageExtents extents;
    extents.Read(reader);
    DescribeReach(cut, image, ReachOfCut(extents, image, cutRead), report.reach,
                  sizeof report.reach);
  }
  if (!report.whole) {
    DescribeCutStop(reader, cut, cutRead, report.reason, sizeof report.reason);
    // The cut keeps what the image delivered, the stopping sector's part
    // included; the rest of the file is zeros.
    if (cutRead.Takes()) report.zeros = cut.length - cutRead.fromImage;
  }
  return report;
}

std::int32_t ReadSuspectRecords(ListRun& run, StoredRecord* out) {
  D88Reader& reader = run.reader;
  const CutRead& cutRead = run.cuts.cutRead;
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < cutRead.pieceCount; ++i) {
    const CutPiece& piece = cutRead.pieces[i];
    StoredRecord record;
    if (!reader.ReadRecordAt(piece.recordData, record)) {
      if (reader.GetFileError() != 0) run.Unreadable(piece.track, reader.GetFileError());
    } else if (SuspectRecord(record)) {
      out[count++] = record;
    }
  }
  return count;
}

void WriteCutNotes(ListRun& run, const PlannedCut& cut, NoteWriter write) {
  const CutRead& cutRead = run.cuts.cutRead;
  const CutReport& report = run.cuts.report;
  if (report.whole && cut.length > 0) {
    const std::uint8_t* file = cutRead.file;
    bool same = true;
    for (std::int32_t i = 1; i < cut.length && same; ++i) same = file[i] == file[0];
    if (same) {
      // These machines format with 0xE5 or 0xFF; zeros are no formatting.
      const unsigned value = file[0];
      char note[96];
      std::snprintf(note, sizeof note, "every byte is 0x%02X%s", value,
                    value == 0xE5 || value == 0xFF ? ", as in an unused, freshly formatted area"
                    : value == 0x00                ? ": the block holds nothing"
                                                   : "");
      write(note);
    }
  }
  WriteSuspectNotes(run, cut, write);
  if (report.reach[0] != '\0') write(report.reach);
  // A track whose first record claims 0 sectors lists what follows it, not
  // its own records: the reason line says all there is.
  const RunEnd& end = cutRead.end;
  const bool lastHidden = end.place.lookup == SectorLookup::kCountZero;
  for (std::int32_t track = cut.track; track <= end.track; ++track) {
    if (track == end.track && lastHidden) break;
    WriteLayoutNotes(run, track, write);
  }
}
