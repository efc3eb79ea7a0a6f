#include "tool/d88list/json_listing.h"

#include <cstdio>
#include <cstring>

#include "diskimage/d88_format.h"
#include "tool/common/cut_plan.h"
#include "tool/common/json_writer.h"
#include "tool/common/stop_reason.h"
#include "tool/d88list/list_run.h"
#include "tool/d88list/listed_name.h"
#include "tool/d88list/map_listing.h"
#include "tool/d88list/plan_report.h"

namespace {

constexpr int kFormat = 1;

// The writer, and the listing written with it, on the document of `run`.
class JsonWriter {
 public:
  explicit JsonWriter(ListRun& listRun) : run(listRun), reader(listRun.reader), out(listRun.json) {}

  void Begin(char bracket) { out.Begin(bracket); }
  void End(char bracket) { out.End(bracket); }
  void String(const char* text) { out.String(text); }
  void Number(long long value) { out.Number(value); }
  void Null() { out.Null(); }
  void Bool(bool value) { out.Bool(value); }
  void Key(const char* name) { out.Key(name); }
  void Field(const char* name, long long value) { out.Field(name, value); }
  void Field(const char* name, const char* text) { out.Field(name, text); }
  void SectorId(long long c, long long h, long long r, long long n) { out.SectorId(c, h, r, n); }
  // Notes are kept in the run's notes, for WriteNotes.
  NoteWriter Notes();
  void WriteFinding(const Finding& finding);
  // Writes the notes kept since `Notes`: "notes", their words, and
  // "notes_data", the notes themselves, one for one.
  void WriteNotes();

  void WriteListedName(const char* name);
  void WriteMapMarks();
  void WriteRecord(const StoredRecord& record, const CutPlan* plan);
  bool WriteTracks(const CutPlan* plan);
  bool WriteImage(std::int32_t index, bool withTracks, const CutPlan* plan);
  void WriteCut(const CutPlan& plan, int cut, const CutReport& report);
  bool WritePlan(std::int32_t image, const CutPlan& plan);

 private:
  ListRun& run;
  D88Reader& reader;
  JsonOut out;
};

NoteWriter JsonWriter::Notes() {
  CutReporting& cuts = run.cuts;
  cuts.noteCount = 0;
  return {nullptr, &cuts, [](void* to, const Finding& note) {
            CutReporting& kept = *static_cast<CutReporting*>(to);
            constexpr std::int32_t room = sizeof kept.notes / sizeof *kept.notes;
            if (kept.noteCount < room) kept.notes[kept.noteCount++] = note;
          }};
}

// The finding's kind by name, then its fields in the order of its kind.
void JsonWriter::WriteFinding(const Finding& finding) {
  const FindingKindInfo& kind = FindingKindOf(finding.kind);
  Begin('{');
  Field("kind", kind.name);
  for (const FindingField field : kind.fields) {
    if (field == FindingField::kEnd) break;
    Key(FindingFieldName(field));
    if (field == FindingField::kSector) {
      const std::int32_t* id = finding.sector;
      SectorId(id[0], id[1], id[2], id[3]);
    } else if (field == FindingField::kCut) {
      String(finding.cut);
    } else if (field == FindingField::kInto && finding.into < 0) {
      Null();
    } else {
      Number(FindingNumber(finding, field));
    }
  }
  End('}');
}

void JsonWriter::WriteNotes() {
  const CutReporting& cuts = run.cuts;
  Key("notes");
  Begin('[');
  for (std::int32_t i = 0; i < cuts.noteCount; ++i) {
    char text[kFindingTextSize];
    WordFinding(cuts.notes[i], text, sizeof text);
    String(text);
  }
  End(']');
  Key("notes_data");
  Begin('[');
  for (std::int32_t i = 0; i < cuts.noteCount; ++i) WriteFinding(cuts.notes[i]);
  End(']');
}

// The name as text, null when it is neither UTF-8 nor CP932, and as the
// listing shows it where the output is not UTF-8, for whoever shows it as
// d88list does; neither changes with the locale.
void JsonWriter::WriteListedName(const char* name) {
  char text[kNameTextSize];
  Key("name_text");
  if (ReadNameText(name, text) == NameEncoding::kNeither) {
    Null();
  } else {
    String(text);
  }
  char shown[kListedNameSize];
  ListedName(name, false, shown);
  Field("name_listed", shown);
}

// What the map draws: the plan's sector size, which a record of another
// size is told by, and the marks of the records no cut takes.
void JsonWriter::WriteMapMarks() {
  Field("sector_size", kPlanSectorSize);
  Key("marks");
  Begin('[');
  for (const MapMark& mark : kMapMarks) {
    Begin('{');
    const char shown[] = {mark.mark, '\0'};
    Field("mark", shown);
    Field("kind", mark.kind);
    Field("words", mark.words);
    End('}');
  }
  End(']');
}

// With `plan`, the record says how the map draws it.
void JsonWriter::WriteRecord(const StoredRecord& record, const CutPlan* plan) {
  Begin('{');
  Field("c", record.c);
  Field("h", record.h);
  Field("r", record.r);
  Field("n", record.n);
  Field("sector_count", record.sectorCount);
  Field("density", record.density);
  Field("deleted", record.deleted);
  Field("status", record.status);
  Field("data_size", record.dataSize);
  Field("data_offset", static_cast<long long>(record.dataOffset));
  if (plan != nullptr) {
    const RecordMark mark = MarkRecord(run.places, *plan, record);
    const char shown[] = {mark.mark, '\0'};
    Field("map", shown);
    Key("cut");
    if (mark.cut >= 0) {
      String(plan->cuts[mark.cut].name);
    } else {
      Null();
    }
    Key("suspect");
    Bool(mark.suspect);
  }
  End('}');
}

// Returns false when a track cannot be read. With `plan`, each record says
// how the map draws it: ReadTakenPlaces has read that plan's cuts.
bool JsonWriter::WriteTracks(const CutPlan* plan) {
  bool read = true;
  Key("tracks");
  Begin('[');
  for (std::int32_t track = 0; track < kTrackSlots; ++track) {
    const std::int32_t offset = reader.GetTrackOffset(track);
    if (offset == 0) continue;
    Begin('{');
    Field("track", track);
    Field("offset", static_cast<long long>(Stored(offset)));
    const TrackModel& model = run.WalkTrack(track);
    // A walk the system broke off lists less than the track holds.
    if (model.end == TrackEnd::kUnreadable) {
      Field("error", "unreadable");
      End('}');
      read = false;
      continue;
    }
    if (plan != nullptr) SelectMapTrack(run.places, track);
    // The records past the listed ones are left out, and so said.
    if (model.end == TrackEnd::kStopped) {
      Field("records_listed", model.listed);
      Key("listing_stopped");
      Bool(true);
    }
    Key("records");
    Begin('[');
    for (std::int32_t i = 0; i < model.listed; ++i) WriteRecord(model.records[i], plan);
    End(']');
    End('}');
  }
  End(']');
  return read;
}

// Returns false when the image's header or a track cannot be read. With
// `plan`, the records say how the map of that plan draws them.
bool JsonWriter::WriteImage(std::int32_t index, bool withTracks, const CutPlan* plan) {
  Begin('{');
  Field("index", index);
  Field("offset", static_cast<long long>(reader.GetImageOffset(index)));
  const bool read = reader.SelectImage(index);
  if (!read) {
    // Open read this header whole, so only a failing device gets here.
    Field("error", "unreadable");
  } else {
    const char* name = reader.GetDiskName();
    Field("name", name);
    char hex[2 * kDiskNameSize + 1] = "";
    for (std::size_t i = 0; name[i] != '\0'; ++i) {
      std::snprintf(hex + 2 * i, 3, "%02x",
                    static_cast<unsigned>(static_cast<unsigned char>(name[i])));
    }
    Field("name_bytes", hex);
    WriteListedName(name);
    Field("media", reader.GetMediaType());
    Field("write_protect", reader.GetWriteProtect());
    Field("disk_size", static_cast<long long>(Stored(reader.GetDiskSize())));
    if (withTracks && plan != nullptr) ReadTakenPlaces(run, index, *plan);
    if (withTracks && !WriteTracks(plan)) {
      End('}');
      return false;
    }
  }
  End('}');
  return read;
}

// The object of cut `cut` of `plan`, of which ReportCut has just given `report`.
void JsonWriter::WriteCut(const CutPlan& plan, int cut, const CutReport& report) {
  const PlannedCut& planned = plan.cuts[cut];
  Begin('{');
  Field("name", planned.name);
  const char letter[] = {CutLetter(plan, cut), '\0'};
  Field("letter", letter);
  Field("state", report.state);
  Field("sectors", report.sectors);
  Field("of", report.of);
  Field("track", planned.track);
  Key("from");
  SectorId(planned.c, planned.h, planned.r, planned.n);
  Key("reason");
  if (report.whole) {
    Null();
  } else {
    String(report.reason);
  }
  Key("reason_data");
  if (report.whole) {
    Null();
  } else {
    WriteFinding(report.stop);
  }
  WriteCutNotes(run, planned, Notes());
  WriteNotes();
  Key("taken");
  Begin('[');
  const CutRead& read = *report.read;
  for (std::int32_t p = 0; p < read.pieceCount; ++p) {
    const CutPiece& piece = read.pieces[p];
    Begin('{');
    Field("track", piece.track);
    Field("c", piece.c);
    Field("h", piece.h);
    Field("r", piece.r);
    Field("data_offset", static_cast<long long>(piece.imageOffset));
    Field("length", piece.bytes);
    End('}');
  }
  End(']');
  End('}');
}

// Returns whether every cut is whole.
bool JsonWriter::WritePlan(std::int32_t image, const CutPlan& plan) {
  Key("plan");
  Begin('{');
  Field("image", image);
  Key("cuts");
  Begin('[');
  bool whole = true;
  for (int i = 0; i < kPlannedCuts; ++i) {
    const CutReport& report = ReportCut(run, image, plan.cuts[i]);
    whole = whole && report.whole;
    WriteCut(plan, i, report);
  }
  End(']');
  WriteMapMarks();
  End('}');
  return whole;
}

}  // namespace

void JsonBeginListing(ListRun& run) {
  JsonWriter json(run);
  json.Begin('{');
  json.Field("format", kFormat);
  // The size of the largest file the reader reaches every byte of.
  json.Field("largest_file", kMaxFileOffset + 1);
  json.Key("files");
  json.Begin('[');
}

void JsonFileError(ListRun& run, const char* path, const char* error) {
  JsonWriter json(run);
  json.Begin('{');
  json.Field("file", path);
  json.Field("error", error);
  json.End('}');
}

int JsonFile(ListRun& run, const char* path, std::int32_t image, std::int32_t planned) {
  JsonWriter json(run);
  D88Reader& reader = run.reader;
  int status = 0;
  json.Begin('{');
  json.Field("file", path);
  json.Field("size", static_cast<long long>(reader.GetFileSize()));
  if (planned >= 0) {
    WriteHeaderNotes(reader, planned, json.Notes());
    json.WriteNotes();
  }
  const CutPlan plan = BuildCutPlan();
  json.Key("images");
  json.Begin('[');
  for (std::int32_t index = 0; index < reader.GetImageCount(); ++index) {
    const CutPlan* marked = index == planned ? &plan : nullptr;
    if (!json.WriteImage(index, image < 0 || index == image, marked)) status = 2;
  }
  json.End(']');
  if (planned >= 0 && !json.WritePlan(planned, plan) && status == 0) status = 1;
  json.End('}');
  return status;
}

void JsonEndListing(ListRun& run) {
  JsonWriter json(run);
  json.End(']');
  json.End('}');
  std::putchar('\n');
}
