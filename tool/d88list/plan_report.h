// What d88list --plan says of an image, apart from how it is written: the
// header's notes, each cut's state and reason, and the cut's own notes, in
// the same words for the text report and the JSON listing.
#pragma once

#include <cstdint>

#include "diskimage/d88_format.h"
#include "diskimage/d88_reader.h"
#include "tool/common/cut.h"
#include "tool/common/cut_plan.h"
#include "tool/common/stop_reason.h"

struct ListRun;

// Takes one note: `take` is called with `to`, the writer's own, and the
// note's words without the "note: " before them; a writer with `takeData`
// gets the note itself instead.
struct NoteWriter {
  void (*take)(void* to, const char* text);
  void* to;
  void (*takeData)(void* to, const Finding& note) = nullptr;
  void operator()(const Finding& note) const;
};

// The notes on a file and its image `image` that looks unlike a D88 disk.
// They only explain; they never change the exit status.
void WriteHeaderNotes(D88Reader& reader, std::int32_t image, NoteWriter write);

// What the report says of one cut.
struct CutReport {
  const char* state;              // "whole", "short" or "none", in English
  std::int32_t sectors;           // sectors the run got
  std::int32_t of;                // sectors the cut asks for
  Finding stop;                   // why it is short or none; kNone when whole
  char reason[kFindingTextSize];  // that, worded; empty when whole
  std::int32_t zeros;             // bytes at the end of the file that are zeros, for a short cut
  bool whole;                     // the run got every byte the cut asks for
  Finding reachNote;              // the note on bytes it takes past its image; kNone when none
  char reach[kFindingTextSize];   // that, worded; empty when none
  const CutRead* read;            // what the one cut operation read
};

// What the report of a run keeps of the cut it read last.
struct CutReporting {
  std::uint8_t runBuffer[kTransferBufferSize];
  CutRead cutRead;
  CutReport report;
  StoredRecord suspects[kMaxCutPieces];  // those of WriteCutNotes
  // The notes a writer keeps to write them twice, as words and as data:
  // those of the header, or those of one cut (one value, its suspect
  // records, the bytes past its image, two on each track it reads).
  Finding notes[kMaxCutPieces + 2 + 2 * kTrackSlots];
  std::int32_t noteCount;
};

// Reads `cut` from image `image` of the run's reader through ReadCut and
// says what it got; a read the system failed is the run's trouble. The
// report stays valid until the next call.
const CutReport& ReportCut(ListRun& run, std::int32_t image, const PlannedCut& cut);

// The notes of the cut ReportCut read last: one value in every byte, the
// layout of its tracks (all their records counted, listed or not), each
// record it takes bytes from that carries a deleted mark or a non-zero
// status, and the bytes it takes past its image. A read the system failed
// is the run's trouble.
void WriteCutNotes(ListRun& run, const PlannedCut& cut, NoteWriter write);

// The records the cut ReportCut read last takes bytes from that carry a
// deleted mark or a non-zero status, read from their headers, in run order
// into `out` (room for kMaxCutPieces); returns how many. Every record taken
// counts, however far down its track it lies. A header the system cannot
// read is the run's trouble.
std::int32_t ReadSuspectRecords(ListRun& run, StoredRecord* out);
