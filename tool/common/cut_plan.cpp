/*
 * Turns the fixed cuts and the rows of musicBlocks into one plan, then finds cuts in it or words
 * their names. The plan is returned by value, and FindPlannedCut points into the plan it is given,
 * so that plan must outlive the pointer.
 */
#include "tool/common/cut_plan.h"

#include <cstdio>
#include <cstring>

#include "tool/common/console.h"
#include "tool/common/words.h"

CutPlan BuildCutPlan() {
  CutPlan plan = {{
      {"PROG", 0, 0, 0, 2, kPlanSizeCode, 0, 0x3F00},
      {"DRIVER", 5, 2, 1, 1, kPlanSizeCode, 0, 0x1000},
      {"SUBMUS", 17, 8, 1, 1, kPlanSizeCode, 0, 0x1000},
  }};
  // The row of track 0 must come last and be the only one: kMusicCuts counts every row but the
  // last.
  for (int i = 0; musicBlocks[i].track != 0; ++i) {
    const MusicBlock& block = musicBlocks[i];
    PlannedCut& cut = plan.cuts[kFixedCuts + i];
    std::snprintf(cut.name, sizeof cut.name, "MUS%02d", i);
    cut.track = block.track;
    // Track 75 gives C 37 and H 1; its 8 sectors make 2048 bytes.
    cut.c = block.track >> 1;
    cut.h = block.track & 1;
    cut.r = block.startSector;
    cut.n = kPlanSizeCode;
    cut.skip = 0;
    cut.length = block.blockSectors << 8;
  }
  return plan;
}

const PlannedCut* FindPlannedCut(const CutPlan& plan, const char* name) {
  for (const PlannedCut& cut : plan.cuts) {
    if (std::strcmp(cut.name, name) == 0) return &cut;
  }
  return nullptr;
}

const char* PlanNames(const CutPlan& plan) {
  static char names[sizeof plan.cuts / sizeof *plan.cuts * sizeof plan.cuts[0].name + 16];
  constexpr int kFixed =
      kPlannedCuts - static_cast<int>(sizeof musicBlocks / sizeof *musicBlocks) + 1;
  int used = 0;
  for (int i = 0; i < kFixed; ++i) {
    used += std::snprintf(names + used, sizeof names - static_cast<std::size_t>(used), "%s, ",
                          plan.cuts[i].name);
  }
  // TRANSLATORS: the first and the last of the music blocks: "MUS00 to MUS05".
  SayInto(names + used, sizeof names - static_cast<std::size_t>(used), Tr("%s to %s"),
          plan.cuts[kFixedCuts].name, plan.cuts[kPlannedCuts - 1].name);
  return names;
}
