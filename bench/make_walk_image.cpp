// Writes a crafted image that makes every lookup long: every track the plan
// cuts from points at one run of empty records whose counts never end it,
// and every sector the plan asks for lies at the run's end. A reader that
// walks the run again for each sector asked does (sectors asked) x (run
// length) work; one that walks it once per run does the file's length.
//
//   make_walk_image OUTPUT MEGABYTES     (MEGABYTES: 1 to 2047)
#include <cstdio>
#include <cstdlib>

#include "fixtures/d88_builder.h"
#include "tool/common/cut_plan.h"

namespace {

constexpr std::int64_t kHeaderSize = 0x2B0;

// The IDs of every sector the plan's cuts ask for, in plan order, each a
// record of 256 bytes whose count does not end the run either; every track
// they lie on points at `start`.
TrackRecords AskedSectors(DiskImage& disk, std::uint32_t start) {
  TrackRecords records;
  for (const PlannedCut& cut : BuildCutPlan().cuts) {
    int track = cut.track, c = cut.c, h = cut.h, r = cut.r;
    for (int i = 0; i < (cut.skip + cut.length) / kPlanSectorSize; ++i) {
      records.push_back(PatternSector(c, h, r, cut.n));
      records.back().count = 1;
      disk.offsetEntries[track] = start;
      if (r == kPlanLastSector) {
        r = kPlanFirstSector;
        ++track;
        c += h;
        h ^= 1;
      } else {
        ++r;
      }
    }
  }
  return records;
}

}  // namespace

int main(int argc, char* argv[]) {
  const long megabytes = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
  if (megabytes < 1 || megabytes > 2047) {
    std::fprintf(stderr, "usage: make_walk_image OUTPUT MEGABYTES (1 to 2047)\n");
    return 1;
  }
  DiskImage disk;
  disk.name = "LONGWALK";
  disk.tracks[0] = AskedSectors(disk, kHeaderSize);
  const Bytes tail = Serialize(disk);  // the header, then the asked sectors
  const std::int64_t asked = static_cast<std::int64_t>(tail.size()) - kHeaderSize;
  const std::int64_t records = (megabytes * 1048576 - kHeaderSize - asked) / 16;
  const std::int64_t size = kHeaderSize + records * 16 + asked;

  disk.diskSize = size;
  const Bytes header = Serialize(disk);

  std::FILE* out = OpenPath(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  bool ok = std::fwrite(header.data(), 1, kHeaderSize, out) == kHeaderSize;
  // Empty records of ID 0/0/0/1: the first claims 2 sectors, every other 1,
  // so that no record's index is its count less one.
  Bytes chunk(16 * 65536, 0);
  for (std::size_t at = 0; at < chunk.size(); at += 16) {
    chunk[at + 3] = 1;
    chunk[at + 4] = 1;
  }
  for (std::int64_t done = 0; ok && done < records;) {
    std::int64_t now = records - done < 65536 ? records - done : 65536;
    if (done == 0) chunk[4] = 2;
    ok = std::fwrite(chunk.data(), 16, static_cast<std::size_t>(now), out) ==
         static_cast<std::size_t>(now);
    chunk[4] = 1;
    done += now;
  }
  ok = ok && std::fwrite(tail.data() + kHeaderSize, 1, static_cast<std::size_t>(asked), out) ==
                 static_cast<std::size_t>(asked);
  if (std::fclose(out) != 0 || !ok) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
