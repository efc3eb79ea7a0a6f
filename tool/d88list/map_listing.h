// d88list --map: a picture of where d88cut's nine blocks lie on an image,
// one line per track that holds records, one character per record as stored.
#pragma once

#include <cstdint>
#include <cstdio>

#include "diskimage/d88_reader.h"
#include "tool/common/cut_plan.h"
#include "tool/d88list/plan_report.h"

struct ListRun;

// What the map says of one record: the character it is drawn with, the cut
// (its place in the plan) that takes bytes from it on its track, or -1, and
// whether it has a deleted mark or a non-zero status.
struct RecordMark {
  char mark;
  int cut;
  bool suspect;
};

// Where a cut took bytes: at `at` in the file, from a record on `track`.
struct TakenPiece {
  std::int64_t at;
  std::int32_t track;
  std::int32_t cut;
};

// How a cut ended, for the lines under the legend: as the report says it.
struct CutEnd {
  bool whole, none;
  std::int32_t sectors, of;
  char reason[sizeof CutReport::reason];
  char reach[sizeof CutReport::reach];
};

// What the map keeps of the cuts of the image it draws.
struct TakenPlaces {
  // A cut takes at most kMaxCutPieces pieces, and each piece lies in one
  // record of its track: a track's records do not overlap.
  TakenPiece taken[kPlannedCuts * kMaxCutPieces];
  std::int32_t takenCount;
  // Those of the track SelectMapTrack picked, as places in `taken`.
  std::int32_t onTrack[kPlannedCuts * kMaxCutPieces];
  std::int32_t onTrackCount;
  // The records each cut takes that have a deleted mark or a non-zero status.
  StoredRecord suspects[kPlannedCuts][kMaxCutPieces];
  std::int32_t suspectCounts[kPlannedCuts];
  CutEnd ends[kPlannedCuts];
};

// The marks of the records no cut takes, in the order MarkRecord tries them:
// the character, the name --json gives what it means, the legend's words
// (in English, as --json gives them; the map says them through Tr).
struct MapMark {
  char mark;
  const char* kind;
  const char* words;
};
enum MapMarkIndex { kSuspectMark, kOtherSizeMark, kOtherMark, kMapMarkCount };
extern const MapMark kMapMarks[kMapMarkCount];

// The letter cut `cut` of the plan is drawn with: PROG, DRIVER and SUBMUS by
// their initials, the music blocks by their number.
char CutLetter(const CutPlan& plan, int cut);

// Reads every cut of `plan` from image `image` of the run's reader through
// ReportCut and keeps in the run's TakenPlaces where each takes bytes, for
// MarkRecord, how it ended and the suspect records it takes. A read the
// system failed is the run's trouble.
void ReadTakenPlaces(ListRun& run, std::int32_t image, const CutPlan& plan);

// Picks out of what ReadTakenPlaces kept the bytes taken on `track`.
void SelectMapTrack(TakenPlaces& places, std::int32_t track);

// The mark of `record`, a record of the track SelectMapTrack picked: the
// letter of the first cut in plan order that takes bytes from it, otherwise
// x for a deleted mark or a non-zero status, - for a data size that is not
// 256, . for the rest.
RecordMark MarkRecord(const TakenPlaces& places, const CutPlan& plan, const StoredRecord& record);

// Writes to `out` the map of image `image` of the run's reader for `plan`:
// for each track slot that holds records, "track NNN " and a character per
// record, 64 to a line (continuation lines are indented as far), and a line
// as far in when the listing of the track stopped; a blank line, the legend,
// and for each cut that is short or none the report's reason, then each
// record the cut takes that has a deleted mark or a non-zero status, drawn or
// not. With `color`, the characters are coloured by block and those suspect
// records shown on red. A track the system cannot read has the line "track
// NNN unreadable", and is the run's trouble as every failed read is. Returns
// 2 then, else 0 when every cut is whole, else 1.
int WriteMap(ListRun& run, std::int32_t image, const CutPlan& plan, bool color, std::FILE* out);
