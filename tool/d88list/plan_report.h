// What d88list --plan says of an image, apart from how it is written: the
// header's notes, each cut's state and reason, and the cut's own notes, in
// the same words for the text report and the JSON listing.
#pragma once

#include <cstdint>

#include "diskimage/d88_reader.h"
#include "tool/common/cut.h"
#include "tool/common/cut_plan.h"

// Every form lists at most this many records of a track, the most a 16-bit
// count can claim. A track may hold more (counts that never end the walk):
// each form then says where its listing stopped, and the report's notes and
// warnings still cover every record a cut takes.
constexpr std::int32_t kMaxListedRecords = 65535;

// What each form says of a track whose listing stopped.
constexpr char kListingStopped[] = "listing stopped after 65535 records";

// Takes one note's text, without the "note: " before it.
using NoteWriter = void (*)(const char* text);

// Takes a track of which the system failed a read (an I/O error, no damage
// of the disk's) and its reason, an errno value.
using TroubleWriter = void (*)(std::int32_t track, int error);

// The notes on a file and its image `image` that looks unlike a D88 disk.
// They only explain; they never change the exit status.
void WriteHeaderNotes(D88Reader& reader, std::int32_t image, NoteWriter write);

// What the report says of one cut.
struct CutReport {
  const char* state;     // "whole", "short" or "none"
  std::int32_t sectors;  // sectors the run got
  std::int32_t of;       // sectors the cut asks for
  char reason[256];      // why it is short or none; empty when whole
  std::int32_t zeros;    // bytes at the end of the file that are zeros, for a short cut
  bool whole;            // the run got every byte the cut asks for
  char reach[192];       // the note on bytes it takes past its image; empty when none
  const CutRead* read;   // what the one cut operation read
};

// Reads `cut` from image `image` through ReadCut and says what it got; a
// read the system failed goes to `trouble`. The report stays valid until the
// next call.
const CutReport& ReportCut(D88Reader& reader, std::int32_t image, const PlannedCut& cut,
                           TroubleWriter trouble);

// The notes of the cut ReportCut read last: one value in every byte, the
// layout of its tracks (all their records counted, listed or not), each
// record it takes bytes from that carries a deleted mark or a non-zero
// status, and the bytes it takes past its image. A read the system failed
// goes to `trouble`.
void WriteCutNotes(D88Reader& reader, const PlannedCut& cut, NoteWriter write,
                   TroubleWriter trouble);

// The records the cut ReportCut read last takes bytes from that carry a
// deleted mark or a non-zero status, read from their headers, in run order
// into `out` (room for kMaxCutPieces); returns how many. Every record taken
// counts, however far down its track it lies. A header the system cannot
// read goes to `trouble`.
std::int32_t ReadSuspectRecords(D88Reader& reader, StoredRecord* out, TroubleWriter trouble);
