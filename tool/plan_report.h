// What d88list --plan says of an image, apart from how it is written: the
// header's notes, each cut's state and reason, and the cut's own notes, in
// the same words for the text report and the JSON listing.
#pragma once

#include <cstdint>

#include "diskimage/d88_reader.h"
#include "tool/cut.h"
#include "tool/cut_plan.h"

// A 16-bit count can claim 65,535 records, and a track whose first count is
// 0 lists that many.
constexpr std::int32_t kMaxListedRecords = 65535;

// Takes one note's text, without the "note: " before it.
using NoteWriter = void (*)(const char* text);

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

// Reads `cut` from image `image` through ReadCut and says what it got. The
// report stays valid until the next call.
const CutReport& ReportCut(D88Reader& reader, std::int32_t image, const PlannedCut& cut);

// The notes of the cut ReportCut read last: one value in every byte, the
// layout of its tracks, each record it takes bytes from that carries a
// deleted mark or a non-zero status, and the bytes it takes past its image.
void WriteCutNotes(D88Reader& reader, const PlannedCut& cut, NoteWriter write);
