#include "tool/d88list/map_listing.h"

#include <cstring>

#include "tool/common/console.h"
#include "tool/common/cut.h"
#include "tool/common/stop_reason.h"
#include "tool/common/words.h"
#include "tool/d88list/list_run.h"
#include "tool/d88list/plan_report.h"

namespace {

// "track NNN " and 64 records fit an 80-column terminal; a longer track goes
// on under its first line, as far in.
constexpr std::int32_t kRecordsPerLine = 64;

// The columns `text` takes on a terminal: a character of three or four
// bytes of UTF-8 (kana, kanji) two, any other one.
int Columns(const char* text) {
  int columns = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned byte = static_cast<unsigned char>(*p);
    if (byte < 0x80 || byte >= 0xC0) columns += byte >= 0xE0 ? 2 : 1;
  }
  return columns;
}

// SGR colours: a block each, none of them red, which is for damage.
constexpr const char* kBlockColor[] = {"34", "32", "35", "36", "33", "94", "92", "95", "96"};
static_assert(sizeof kBlockColor / sizeof *kBlockColor == kPlannedCuts, "a colour per cut");
constexpr const char* kDamageColor = "31";
// A block's record that is itself suspect: its letter, white on red.
constexpr const char* kSuspectColor = "97;41";

void KeepEnd(CutEnd& end, const CutReport& report) {
  end.whole = report.whole;
  end.none = !report.read->Takes();
  end.sectors = report.sectors;
  end.of = report.of;
  std::memcpy(end.reason, report.reason, sizeof end.reason);
  std::memcpy(end.reach, report.reach, sizeof end.reach);
}

// Writes characters, switching colour only where it changes.
class Painter {
 public:
  Painter(std::FILE* stream, bool colored) : out(stream), color(colored) {}

  void Put(char mark, const char* code) {
    if (color && code != current) {
      // Each switch starts from plain, so no background is carried over.
      if (code != nullptr) {
        std::fprintf(out, "\x1b[0;%sm", code);
      } else {
        std::fputs("\x1b[0m", out);
      }
      current = code;
    }
    std::putc(mark, out);
  }

  void Text(const char* text) {
    Plain();
    WriteMessage(out, text);
  }

  void EndLine() {
    Plain();
    std::putc('\n', out);
  }

 private:
  void Plain() {
    if (current != nullptr) std::fputs("\x1b[0m", out);
    current = nullptr;
  }

  std::FILE* out;
  bool color;
  const char* current = nullptr;
};

// One line of the map, and its continuation lines, for the records of
// `model`; returns false when the track cannot be read.
bool DrawTrack(TakenPlaces& places, const CutPlan& plan, const TrackModel& model, Painter& paint,
               std::FILE* out) {
  const int track = static_cast<int>(model.track);
  // A walk the system broke off would draw less than the track holds.
  if (model.end == TrackEnd::kUnreadable) {
    Say(out, Tr("track %03d unreadable\n"), track);
    return false;
  }
  if (model.listed == 0) return true;
  SelectMapTrack(places, model.track);
  char label[64];
  // TRANSLATORS: the start of a line of the map, before a character per
  // record; a line that goes on under it is indented as far.
  FormatInto(label, sizeof label, Tr("track %03d "), track);
  const int margin = Columns(label);
  WriteMessage(out, label);
  for (std::int32_t i = 0; i < model.listed; ++i) {
    if (i > 0 && i % kRecordsPerLine == 0) {
      paint.EndLine();
      std::fprintf(out, "%*s", margin, "");
    }
    const RecordMark mark = MarkRecord(places, plan, model.records[i]);
    if (mark.cut >= 0) {
      paint.Put(mark.mark, mark.suspect ? kSuspectColor : kBlockColor[mark.cut]);
    } else {
      paint.Put(mark.mark, mark.suspect ? kDamageColor : nullptr);
    }
  }
  paint.EndLine();
  // The records past the listed ones are not drawn, nor the cuts' letters
  // on them.
  if (model.end == TrackEnd::kStopped) {
    std::fprintf(out, "%*s", margin, "");
    Say(out, "%s\n", Tr(kListingStopped));
  }
  return true;
}

void WriteLegend(const CutPlan& plan, Painter& paint) {
  for (int i = 0; i < kFixedCuts; ++i) {
    paint.Put(CutLetter(plan, i), kBlockColor[i]);
    paint.Text(" ");
    paint.Text(plan.cuts[i].name);
    paint.Text("  ");
  }
  for (int i = kFixedCuts; i < kPlannedCuts; ++i) paint.Put(CutLetter(plan, i), kBlockColor[i]);
  char music[64];
  // TRANSLATORS: the first and the last of the music blocks: "MUS00 to MUS05".
  FormatInto(music, sizeof music, Tr("%s to %s"), plan.cuts[kFixedCuts].name,
          plan.cuts[kPlannedCuts - 1].name);
  paint.Text(" ");
  paint.Text(music);
  paint.EndLine();
  for (int i = 0; i < kMapMarkCount; ++i) {
    if (i > 0) paint.Text("  ");
    paint.Put(kMapMarks[i].mark, i == kSuspectMark ? kDamageColor : nullptr);
    paint.Text(" ");
    paint.Text(Tr(kMapMarks[i].words));
  }
  paint.EndLine();
}

// For each cut, how it ended unless whole, the suspect records it takes and
// the bytes it takes past its image.
void WriteCutEnds(const TakenPlaces& places, const CutPlan& plan, std::FILE* out) {
  for (int i = 0; i < kPlannedCuts; ++i) {
    const CutEnd& end = places.ends[i];
    const char* name = plan.cuts[i].name;
    if (!end.whole) {
      if (end.none) {
        // TRANSLATORS: %s is a file's name (MUS02), and why it got nothing.
        Say(out, Tr("%s none: %s\n"), name, end.reason);
      } else {
        // TRANSLATORS: %s is a file's name (MUS02); the sectors it got of
        // those it asks for, and why it got no more.
        Say(out, Tr("%s short, %d of %d sectors: %s\n"), name, static_cast<int>(end.sectors),
            static_cast<int>(end.of), end.reason);
      }
    }
    for (std::int32_t k = 0; k < places.suspectCounts[i]; ++k) {
      char note[kFindingTextSize];
      WordFinding(SuspectFinding(name, places.suspects[i][k]), note, sizeof note);
      Say(out, "%s\n", note);
    }
    if (end.reach[0] != '\0') Say(out, "%s\n", end.reach);
  }
}

}  // namespace

static_assert(kPlanSectorSize == 256, "the legend says the plan's sector size");
const MapMark kMapMarks[kMapMarkCount] = {
    // TRANSLATORS: the map's legend: what a record drawn x, - or . is.
    {'x', "suspect", TrLater("deleted mark or error status")},
    {'-', "other_size", TrLater("not 256 bytes")},
    {'.', "other", TrLater("other record")},
};

static_assert(kMusicCuts <= 10, "a music block's letter is one digit");
char CutLetter(const CutPlan& plan, int cut) {
  return cut < kFixedCuts ? plan.cuts[cut].name[0] : static_cast<char>('0' + cut - kFixedCuts);
}

void ReadTakenPlaces(ListRun& run, std::int32_t image, const CutPlan& plan) {
  TakenPlaces& places = run.places;
  places.takenCount = 0;
  places.onTrackCount = 0;
  for (int i = 0; i < kPlannedCuts; ++i) {
    const CutReport& report = ReportCut(run, image, plan.cuts[i]);
    for (std::int32_t p = 0; p < report.read->pieceCount; ++p) {
      const CutPiece& piece = report.read->pieces[p];
      places.taken[places.takenCount++] = {piece.imageOffset, piece.track, i};
    }
    places.suspectCounts[i] = ReadSuspectRecords(run, places.suspects[i]);
    KeepEnd(places.ends[i], report);
  }
}

void SelectMapTrack(TakenPlaces& places, std::int32_t track) {
  places.onTrackCount = 0;
  for (std::int32_t k = 0; k < places.takenCount; ++k) {
    if (places.taken[k].track == track) places.onTrack[places.onTrackCount++] = k;
  }
}

RecordMark MarkRecord(const TakenPlaces& places, const CutPlan& plan, const StoredRecord& record) {
  const bool suspect = SuspectRecord(record);
  // Pieces come in plan order: the first cut to take the record has it.
  for (std::int32_t k = 0; k < places.onTrackCount; ++k) {
    const TakenPiece& piece = places.taken[places.onTrack[k]];
    if (piece.at >= record.dataOffset && piece.at < record.dataOffset + record.dataSize)
      return {CutLetter(plan, piece.cut), piece.cut, suspect};
  }
  const MapMarkIndex mark = suspect                              ? kSuspectMark
                            : record.dataSize != kPlanSectorSize ? kOtherSizeMark
                                                                 : kOtherMark;
  return {kMapMarks[mark].mark, -1, suspect};
}

int WriteMap(ListRun& run, std::int32_t image, const CutPlan& plan, bool color, std::FILE* out) {
  ReadTakenPlaces(run, image, plan);
  int status = 0;
  for (const CutEnd& end : run.places.ends) {
    if (!end.whole) status = 1;
  }
  Painter paint(out, color);
  bool unreadable = false;
  for (std::int32_t track = 0; track < kTrackSlots; ++track) {
    if (!DrawTrack(run.places, plan, run.WalkTrack(track), paint, out)) unreadable = true;
  }
  std::putc('\n', out);
  WriteLegend(plan, paint);
  WriteCutEnds(run.places, plan, out);
  return unreadable ? 2 : status;
}
