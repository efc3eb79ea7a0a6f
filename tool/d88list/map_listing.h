// d88list --map: a picture of where d88cut's nine blocks lie on an image,
// one line per track that holds records, one character per record as stored.
#pragma once

#include <cstdint>
#include <cstdio>

#include "diskimage/d88_reader.h"
#include "tool/common/cut_plan.h"
#include "tool/d88list/plan_report.h"

// What the map says of one record: the character it is drawn with, the cut
// (its place in the plan) that takes bytes from it on its track, or -1, and
// whether it has a deleted mark or a non-zero status.
struct RecordMark {
  char mark;
  int cut;
  bool suspect;
};

// The marks of the records no cut takes, in the order MarkRecord tries them:
// the character, the name --json gives what it means, the legend's words.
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

// Hands a cut's report on, before the next cut is read.
using CutReportTaker = void (*)(int cut, const CutReport& report);

// Reads every cut of `plan` from image `image` through ReportCut and keeps
// where each takes bytes, for MarkRecord, and the suspect records it takes;
// gives each report to `take` unless it is nullptr. A read the system failed
// goes to `trouble`.
void ReadTakenPlaces(D88Reader& reader, std::int32_t image, const CutPlan& plan,
                     CutReportTaker take, TroubleWriter trouble);

// Picks out of what ReadTakenPlaces kept the bytes taken on `track`.
void SelectMapTrack(std::int32_t track);

// The mark of `record`, a record of the track SelectMapTrack picked: the
// letter of the first cut in plan order that takes bytes from it, otherwise
// x for a deleted mark or a non-zero status, - for a data size that is not
// 256, . for the rest.
RecordMark MarkRecord(const CutPlan& plan, const StoredRecord& record);

// Writes to `out` the map of image `image` of `reader` for `plan`: for each
// track slot that holds records, "track NNN " and a character per record,
// 64 to a line (continuation lines are indented as far), and a line as far
// in when the listing of the track stopped; a blank line, the legend, and
// for each cut that is short or none the report's reason, then each record
// the cut takes that has a deleted mark or a non-zero status, drawn or not.
// With `color`, the characters are coloured by block and those suspect
// records shown on red. A track the system cannot read has the line "track
// NNN unreadable", and goes to `trouble` as every failed read does. Returns
// 2 then, else 0 when every cut is whole, else 1.
int WriteMap(D88Reader& reader, std::int32_t image, const CutPlan& plan, bool color, std::FILE* out,
             TroubleWriter trouble);
