/* The nine cuts of d88cut as the tests, the benchmarks and the packaging
 * checks expect them, written out once and apart from the program's own
 * table, which the tests check against it. Plain C, so that the C yardstick
 * in bench/ reads it too. */
#pragma once

/* A cut's run starts on `track` at sector (c, h, r) and reads `sectors`
 * sectors of 256 bytes: the file is sectors * 256 bytes. */
struct PlanRow {
  const char* name;
  int track, c, h, r, sectors;
};

static const struct PlanRow kPlanRows[] = {
    {"PROG", 0, 0, 0, 2, 63},    {"DRIVER", 5, 2, 1, 1, 16},  {"SUBMUS", 17, 8, 1, 1, 16},
    {"MUS00", 72, 36, 0, 1, 16}, {"MUS01", 73, 36, 1, 1, 16}, {"MUS02", 74, 37, 0, 1, 16},
    {"MUS03", 75, 37, 1, 1, 8},  {"MUS04", 76, 38, 0, 1, 4},  {"MUS05", 77, 38, 1, 1, 12},
};

enum { kPlanRowCount = sizeof kPlanRows / sizeof kPlanRows[0], kPlanSectorBytes = 256 };

#ifdef __cplusplus
#include <string>
#include <vector>

/* The row named `name`; the test fails to find none of the nine. */
inline const PlanRow* FindPlanRow(const std::string& name) {
  for (const PlanRow& row : kPlanRows) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

inline std::size_t PlanLength(const PlanRow& row) {
  return static_cast<std::size_t>(row.sectors) * kPlanSectorBytes;
}

struct PlanSector {
  int track, c, h, r;
};

/* The sectors of a row's run, in order: R from 1 to 16, then head 1 of the
 * same cylinder, then head 0 of the next. */
inline std::vector<PlanSector> PlanSectors(const PlanRow& row) {
  std::vector<PlanSector> sectors;
  PlanSector at = {row.track, row.c, row.h, row.r};
  for (int i = 0; i < row.sectors; ++i) {
    sectors.push_back(at);
    if (++at.r > 16) {
      at.r = 1;
      ++at.track;
      at.c += at.h;
      at.h ^= 1;
    }
  }
  return sectors;
}
#endif
