#include "tool/d88list/json_listing.h"

#include <cstdio>
#include <cstring>

#include "diskimage/d88_format.h"
#include "tool/common/cut_plan.h"
#include "tool/common/stop_reason.h"
#include "tool/d88list/listed_name.h"
#include "tool/d88list/map_listing.h"
#include "tool/d88list/plan_report.h"

namespace {

constexpr int kFormat = 1;

// The writer. It puts the commas between the values of an object or an
// array; a key's value follows it without one.
// The deepest value is a record's, nine levels down: document, files, file,
// images, image, tracks, track, records, record.
constexpr int kMaxDepth = 9;
bool firstValue[kMaxDepth];
int depth = 0;
bool afterKey = false;

void Separate() {
  if (afterKey) {
    afterKey = false;
  } else if (depth > 0) {
    if (!firstValue[depth - 1]) std::putchar(',');
    firstValue[depth - 1] = false;
  }
}

void Begin(char bracket) {
  Separate();
  std::putchar(bracket);
  firstValue[depth++] = true;
}

void End(char bracket) {
  --depth;
  std::putchar(bracket);
}

// The length of the well-formed UTF-8 sequence at `text` (`left` bytes to
// go), or 0 when none starts there.
int SequenceLength(const unsigned char* text, std::size_t left) {
  const unsigned char lead = text[0];
  int length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (left < static_cast<std::size_t>(length) || text[1] < low || text[1] > high) return 0;
  for (int i = 2; i < length; ++i) {
    if (text[i] < 0x80 || text[i] > 0xBF) return 0;
  }
  return length;
}

// A string from bytes that may be anything: well-formed UTF-8 passes as it
// is, and every byte that is no part of it is written as U+FFFD.
void String(const char* text, std::size_t length) {
  Separate();
  std::putchar('"');
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t i = 0; i < length;) {
    const unsigned char byte = bytes[i];
    if (byte == '"' || byte == '\\') {
      std::putchar('\\');
      std::putchar(byte);
    } else if (byte < 0x20) {
      std::printf("\\u%04x", static_cast<unsigned>(byte));
    } else if (byte < 0x80) {
      std::putchar(byte);
    } else if (const int sequence = SequenceLength(bytes + i, length - i); sequence > 0) {
      std::fwrite(bytes + i, 1, static_cast<std::size_t>(sequence), stdout);
      i += static_cast<std::size_t>(sequence);
      continue;
    } else {
      std::fputs("\\ufffd", stdout);
    }
    ++i;
  }
  std::putchar('"');
}

void String(const char* text) { String(text, std::strlen(text)); }

void Number(long long value) {
  Separate();
  std::printf("%lld", value);
}

void Null() {
  Separate();
  std::fputs("null", stdout);
}

void Bool(bool value) {
  Separate();
  std::fputs(value ? "true" : "false", stdout);
}

void Key(const char* name) {
  Separate();
  std::printf("\"%s\":", name);
  afterKey = true;
}

void Field(const char* name, long long value) {
  Key(name);
  Number(value);
}

void Field(const char* name, const char* text) {
  Key(name);
  String(text);
}

// A note goes into the array of notes the writer stands in.
void Note(const char* text) { String(text); }

// The name as the listing shows it, for whoever shows it as d88list does.
void WriteListedName(const char* name) {
  char shown[kListedNameSize];
  ListedName(name, shown);
  Field("name_listed", shown);
}

// What the map draws: the plan's sector size, which a record of another
// size is told by, and the marks of the records no cut takes.
void WriteMapMarks() {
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

StoredRecord records[kMaxListedRecords];

// Returns false when a track cannot be read. With `plan`, each record says
// how the map draws it: ReadTakenPlaces has read that plan's cuts.
bool WriteTracks(D88Reader& reader, const CutPlan* plan, TroubleWriter trouble) {
  bool read = true;
  Key("tracks");
  Begin('[');
  for (std::int32_t track = 0; track < kTrackSlots; ++track) {
    const std::int32_t offset = reader.GetTrackOffset(track);
    if (offset == 0) continue;
    Begin('{');
    Field("track", track);
    Field("offset", static_cast<long long>(Stored(offset)));
    SectorLookup end = SectorLookup::kFound;
    const std::int32_t count = reader.ListRecords(track, records, kMaxListedRecords, &end);
    // A walk the system broke off lists less than the track holds.
    if (end == SectorLookup::kReadError) {
      trouble(track, reader.GetFileError());
      Field("error", "unreadable");
      End('}');
      read = false;
      continue;
    }
    if (plan != nullptr) SelectMapTrack(track);
    // The records past the listed ones are left out, and so said.
    if (end == SectorLookup::kFound) {
      Field("records_listed", count);
      Key("listing_stopped");
      Bool(true);
    }
    Key("records");
    Begin('[');
    for (std::int32_t i = 0; i < count; ++i) {
      const StoredRecord& record = records[i];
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
        const RecordMark mark = MarkRecord(*plan, record);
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
    End(']');
    End('}');
  }
  End(']');
  return read;
}

// Returns false when the image's header or a track cannot be read. With
// `plan`, the records say how the map of that plan draws them.
bool WriteImage(D88Reader& reader, std::int32_t index, bool withTracks, const CutPlan* plan,
                TroubleWriter trouble) {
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
    if (withTracks && plan != nullptr) ReadTakenPlaces(reader, index, *plan, nullptr, trouble);
    if (withTracks && !WriteTracks(reader, plan, trouble)) {
      End('}');
      return false;
    }
  }
  End('}');
  return read;
}

// Returns whether every cut is whole.
bool WritePlan(D88Reader& reader, std::int32_t image, const CutPlan& plan, TroubleWriter trouble) {
  Key("plan");
  Begin('{');
  Field("image", image);
  Key("cuts");
  Begin('[');
  bool whole = true;
  for (int i = 0; i < kPlannedCuts; ++i) {
    const PlannedCut& cut = plan.cuts[i];
    const CutReport& report = ReportCut(reader, image, cut, trouble);
    whole = whole && report.whole;
    Begin('{');
    Field("name", cut.name);
    const char letter[] = {CutLetter(plan, i), '\0'};
    Field("letter", letter);
    Field("state", report.state);
    Field("sectors", report.sectors);
    Field("of", report.of);
    Field("track", cut.track);
    Key("from");
    Begin('[');
    Number(cut.c);
    Number(cut.h);
    Number(cut.r);
    Number(cut.n);
    End(']');
    Key("reason");
    if (report.whole) {
      Null();
    } else {
      String(report.reason);
    }
    Key("notes");
    Begin('[');
    WriteCutNotes(reader, cut, Note, trouble);
    End(']');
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
  End(']');
  WriteMapMarks();
  End('}');
  return whole;
}

}  // namespace

void JsonBeginListing() {
  depth = 0;
  afterKey = false;
  Begin('{');
  Field("format", kFormat);
  // The size of the largest file the reader reaches every byte of.
  Field("largest_file", kMaxFileOffset + 1);
  Key("files");
  Begin('[');
}

void JsonFileError(const char* path, const char* error) {
  Begin('{');
  Field("file", path);
  Field("error", error);
  End('}');
}

int JsonFile(D88Reader& reader, const char* path, std::int32_t image, std::int32_t planned,
             TroubleWriter trouble) {
  int status = 0;
  Begin('{');
  Field("file", path);
  Field("size", static_cast<long long>(reader.GetFileSize()));
  if (planned >= 0) {
    Key("notes");
    Begin('[');
    WriteHeaderNotes(reader, planned, Note);
    End(']');
  }
  const CutPlan plan = BuildCutPlan();
  Key("images");
  Begin('[');
  for (std::int32_t index = 0; index < reader.GetImageCount(); ++index) {
    const CutPlan* marked = index == planned ? &plan : nullptr;
    if (!WriteImage(reader, index, image < 0 || index == image, marked, trouble)) status = 2;
  }
  End(']');
  if (planned >= 0 && !WritePlan(reader, planned, plan, trouble) && status == 0) status = 1;
  End('}');
  return status;
}

void JsonEndListing() {
  End(']');
  End('}');
  std::putchar('\n');
}
