// The nine cuts of d88cut, in the order they run: the one table that every
// program that knows them (the cutter, the plan report, the put-back) reads.
//
// The plan is laid out for one kind of disk: two heads, sectors of 256 bytes
// (size code 1) numbered 1 to 16 on every track. PROG, DRIVER and SUBMUS are
// written out; MUS00 to MUS05 come from musicBlocks, one a row.
#pragma once

#include <cstdint>

// Every cut reads into a buffer of this size from its start.
constexpr std::int32_t kTransferBufferSize = 0x50000;

// The sector range a run steps through on every track.
constexpr std::int32_t kPlanFirstSector = 1;
constexpr std::int32_t kPlanLastSector = 16;
constexpr std::int32_t kPlanSizeCode = 1;
constexpr std::int32_t kPlanSectorSize = 128 << kPlanSizeCode;

struct MusicBlock {
  std::int32_t track;
  std::int32_t startSector;
  std::int32_t blockSectors;
};

// The music blocks; the table ends at the first row whose track is 0.
inline constexpr MusicBlock musicBlocks[] = {
    {72, 1, 16}, {73, 1, 16}, {74, 1, 16}, {75, 1, 8}, {76, 1, 4}, {77, 1, 12}, {0, 0, 0},
};

// One cut: `skip` + `length` bytes are read from the run that starts at
// `track` and ID (c, h, r, n); the last `length` of them are the file.
struct PlannedCut {
  char name[16];
  std::int32_t track, c, h, r, n, skip, length;
};

// PROG, DRIVER and SUBMUS, then one cut per music block.
constexpr int kFixedCuts = 3;
constexpr int kMusicCuts = static_cast<int>(sizeof musicBlocks / sizeof *musicBlocks) - 1;
constexpr int kPlannedCuts = kFixedCuts + kMusicCuts;

// The plan, in the order the cuts run.
struct CutPlan {
  PlannedCut cuts[kPlannedCuts];
};

// Builds the plan: the three fixed cuts, then one per row of musicBlocks
// ("MUS%02d" from the row's position, C = track >> 1, H = track & 1).
CutPlan BuildCutPlan();

// The planned cut named `name`, or nullptr.
const PlannedCut* FindPlannedCut(const CutPlan& plan, const char* name);

// The plan's names as people read them, in the run's language: "PROG,
// DRIVER, SUBMUS, MUS00 to MUS05". The text stays valid until the next call.
const char* PlanNames(const CutPlan& plan);
