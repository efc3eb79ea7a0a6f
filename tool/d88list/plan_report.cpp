#include "tool/d88list/plan_report.h"

#include "tool/common/image_extent.h"
#include "tool/common/stop_reason.h"
#include "tool/common/words.h"
#include "tool/d88list/list_run.h"

void NoteWriter::operator()(const Finding& note) const {
  if (takeData != nullptr) {
    takeData(to, note);
    return;
  }
  char text[kFindingTextSize];
  WordFinding(note, text, sizeof text);
  take(to, text);
}

namespace {

// Notes on a track of the cut that is not laid out as the plan expects.
void WriteLayoutNotes(ListRun& run, std::int32_t track, NoteWriter write) {
  // A track of more records than are listed is counted to its end.
  const TrackModel& model = run.WalkTrack(track, true);
  const std::int32_t count = model.count;
  const std::int32_t listed = model.listed;
  const StoredRecord* records = model.records;
  Finding note;
  note.track = track;
  if (count > kPlanLastSector - kPlanFirstSector + 1) {
    note.kind = FindingKind::kMoreRecords;
    note.records = count;
    write(note);
  }
  for (std::int32_t i = 0; i < listed; ++i) {
    const int n = records[i].n;
    if (n != kPlanSizeCode) {
      note.kind = FindingKind::kOtherSizeCode;
      note.sizeCode = n;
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
  for (std::int32_t i = 0; i < count; ++i) write(SuspectFinding(cut.name, suspects[i]));
}

}  // namespace

void WriteHeaderNotes(D88Reader& reader, std::int32_t image, NoteWriter write) {
  Finding note;
  // Whether it is a disk at all is said of the image reported on, as d88put
  // judges the image it puts into.
  if (NotADisk(reader, image, note)) write(note);
  if (reader.GetImageCount() == 0) return;
  const long long fileSize = reader.GetFileSize();
  const long long chainEnd = ImageChainEnd(reader);
  if (!reader.SelectImage(image)) return;
  const std::int32_t media = reader.GetMediaType();
  // Of a chain whose last header the system failed to read nothing is said.
  if (chainEnd >= 0 && chainEnd != fileSize) {
    note = Finding();
    note.kind = FindingKind::kSizesDiffer;
    note.diskSizes = chainEnd;
    note.fileSize = fileSize;
    write(note);
  }
  for (std::int32_t track = 0; track < kTrackSlots; ++track) {
    const std::int32_t offset = reader.GetTrackOffset(track);
    if (offset > 0 && offset < kImageHeaderSize) {
      note = Finding();
      note.kind = FindingKind::kTrackInHeader;
      note.track = track;
      note.offset = static_cast<long long>(Stored(offset));
      write(note);
      break;
    }
  }
  if (!KnownMediaType(media)) {
    note = Finding();
    note.kind = FindingKind::kUnknownMedia;
    note.value = static_cast<unsigned>(media);
    write(note);
  }
  if (reader.GetWriteProtect() != 0) {
    note = Finding();
    note.kind = FindingKind::kWriteProtected;
    note.value = static_cast<unsigned>(reader.GetWriteProtect());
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
  // TRANSLATORS: a file's state in the plan's table: it got every byte,
  // some, or none.
  report.state = report.whole      ? TrLater("whole")
                 : cutRead.got > 0 ? TrLater("short")
                                   : TrLater("none");
  report.sectors = cutRead.got / chunk;
  report.of = total / chunk;
  report.stop = Finding();
  report.zeros = 0;
  report.read = &cutRead;
  report.reachNote = Finding();
  if (cutRead.pieceCount > 0) {
    report.reachNote = ReachFinding(cut, image, ReachOfCut(run.Extents(), image, cutRead));
  }
  if (!report.whole) {
    report.stop = CutStopFinding(reader, cut, cutRead);
    // The cut keeps what the image delivered, the stopping sector's part
    // included; the rest of the file is zeros.
    if (cutRead.Takes()) report.zeros = cut.length - cutRead.fromImage;
  }
  WordFinding(report.stop, report.reason, sizeof report.reason);
  WordFinding(report.reachNote, report.reach, sizeof report.reach);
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
      Finding note;
      note.kind = FindingKind::kOneValue;
      note.value = file[0];
      write(note);
    }
  }
  WriteSuspectNotes(run, cut, write);
  if (report.reachNote.kind != FindingKind::kNone) write(report.reachNote);
  // A track whose first record claims 0 sectors lists what follows it, not
  // its own records: the reason line says all there is.
  const RunEnd& end = cutRead.end;
  const bool lastHidden = end.place.lookup == SectorLookup::kCountZero;
  for (std::int32_t track = cut.track; track <= end.track; ++track) {
    if (track == end.track && lastHidden) break;
    WriteLayoutNotes(run, track, write);
  }
}
