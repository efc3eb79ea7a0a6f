// Writes the fuzzers' seed corpus into a folder: small images of every shape
// the reader meets, made with the fixture builder.
#include <cstdio>
#include <string>

#include "fixtures/d88_builder.h"

namespace {

// Only the tracks the cut plan reads, so the seed stays small.
DiskImage PlanTracks(bool shuffled) {
  DiskImage disk;
  for (int track : {0, 1, 2, 3, 5, 17, 72, 73, 74, 75, 76, 77}) {
    disk.tracks[track] = StandardTrack(track / 2, track % 2, 16, 1, shuffled);
  }
  return disk;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 1;
  }
  const std::string dir = argv[1];
  std::vector<std::pair<std::string, Bytes>> seeds;

  seeds.push_back({"plan-tracks", Serialize(PlanTracks(false))});
  seeds.push_back({"plan-tracks-shuffled", Serialize(PlanTracks(true))});
  seeds.push_back({"small-disk", Serialize(StandardDisk(2, 2, 16, 1))});
  seeds.push_back({"one-sector-per-track", Serialize(StandardDisk(40, 2, 1, 1))});
  {
    const Bytes a = Serialize(StandardDisk(1, 2, 4, 1));
    const Bytes b = Serialize(StandardDisk(1, 1, 8, 0, true));
    seeds.push_back({"three-images", Concat({a, b, a})});
  }
  {
    DiskImage disk = StandardDisk(1, 2, 4, 1);
    disk.diskSize = 0;
    seeds.push_back({"disk-size-zero", Serialize(disk)});
  }
  {
    DiskImage disk = StandardDisk(3, 2, 6, 1);
    disk.tracks[0][1].data.resize(100);     // short sector
    disk.tracks[1][0].dataSize = 0;         // data size disagrees with data
    disk.tracks[2][0].count = 0;            // hides its track
    disk.tracks[3][2].count = 1;            // counts disagree
    disk.tracks[4][3] = disk.tracks[4][2];  // duplicate ID
    disk.tracks[5].clear();                 // absent
    disk.offsetEntries[6] = 0x80000000u;    // out of reach
    seeds.push_back({"odd-records", Serialize(disk)});
  }
  {
    Bytes file = Serialize(StandardDisk(2, 2, 4, 1));
    file.resize(file.size() - 100);
    seeds.push_back({"truncated", file});
  }
  {
    // Image 0's track 76 has its data in image 1. The put fuzzer reads the
    // last 16 bytes as its control: MUS04 alone, 253 bytes that differ from
    // what the cut takes there, put into image 0.
    DiskImage disk;
    disk.tracks[0] = StandardTrack(0, 0, 2, 1);
    Bytes file = TrackRunningIntoTheNextImage(disk);
    Bytes control(16, 0);
    control[0] = 0x80;
    control[2 + 7] = 63;
    file.insert(file.end(), control.begin(), control.end());
    seeds.push_back({"track-into-next-image", file});
  }
  seeds.push_back({"header-only", Serialize(DiskImage{})});
  seeds.push_back({"mixed-sizes", Serialize(StandardDisk(2, 2, 3, 3))});

  for (const auto& [name, bytes] : seeds) {
    if (!WriteFile(dir + "/" + name, bytes)) {
      std::perror(name.c_str());
      return 1;
    }
  }
  return 0;
}
