// Any image and any set of files through d88put, in-process in a folder of
// its own: the run either refuses and leaves the image as it was, or every
// byte outside the replaced sector data is unchanged and the cut gives back
// what was put. No temporary file is ever left.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "diskimage/d88_reader.h"
#include "fixtures/d88_builder.h"
#include "fuzz/work_folder.h"
#include "tool/cut_plan.h"
#include "tool/putter.h"

namespace {

const CutPlan plan = BuildCutPlan();
const char kImage[] = "image.d88";
std::string folder;

void Require(bool promise) {
  if (!promise) __builtin_trap();
}

bool TemporaryLeft() {
  bool left = false;
  if (DIR* dir = opendir(".")) {
    while (const dirent* entry = readdir(dir)) {
      if (std::strncmp(entry->d_name, ".image.d88.d88put-", 18) == 0) left = true;
    }
    closedir(dir);
  }
  return left;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = EnterWorkFolder("d88putfuzz");
  std::atexit([] {
    for (const PlannedCut& cut : plan.cuts) std::remove(cut.name);
    std::remove(kImage);
    rmdir(folder.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The progress lines go nowhere, but they must be written.
  static const bool quiet = dup2(open("/dev/null", O_WRONLY), 1) == 1;
  Require(quiet);
  // The input is the image followed by 16 control bytes: which files are
  // there, how long each is and whether --force is given. Any image seed is
  // an input as it stands.
  constexpr std::size_t kControl = 16;
  const std::uint8_t* control = size >= kControl ? data + size - kControl : nullptr;
  const std::vector<std::uint8_t> before(data,
                                         data + (control != nullptr ? size - kControl : size));
  const unsigned mask = control != nullptr ? control[0] | (control[1] & 1u) << 8 : 0x1FFu;
  const bool force = control != nullptr && (control[1] & 2u) != 0;
  std::vector<std::uint8_t> files[kPlannedCuts];
  bool present[kPlannedCuts] = {};
  for (int i = 0; i < kPlannedCuts; ++i) {
    const PlannedCut& cut = plan.cuts[i];
    std::remove(cut.name);
    present[i] = (mask >> i & 1u) != 0;
    if (!present[i]) continue;
    // 0 is an empty file, 255 one byte too long, anything else a share of the cut.
    const unsigned share = control != nullptr ? control[2 + i] : 128;
    const std::size_t length = share == 255 ? static_cast<std::size_t>(cut.length) + 1
                                            : static_cast<std::size_t>(cut.length) * share / 254;
    for (std::size_t k = 0; k < length; ++k)
      files[i].push_back(
          static_cast<std::uint8_t>(k * 7 + static_cast<std::size_t>(i) * 31 + share));
    if (!WriteFile(cut.name, files[i])) abort();
  }
  if (!WriteFile(kImage, before)) abort();

  // The bytes each file may replace, found on the old image as the cut finds them.
  std::vector<bool> replaceable(before.size(), false);
  {
    D88Reader reader;
    if (reader.Open(kImage) && reader.SelectImage(0)) {
      reader.SetSectorRange(kPlanFirstSector, kPlanLastSector);
      for (int i = 0; i < kPlannedCuts; ++i) {
        const PlannedCut& cut = plan.cuts[i];
        std::int32_t track = cut.track, c = cut.c, h = cut.h, r = cut.r;
        for (std::size_t done = 0; present[i] && done < files[i].size(); done += kPlanSectorSize) {
          const SectorPlace place = reader.FindSector(track, c, h, r, cut.n);
          if (place.lookup != SectorLookup::kFound) break;
          // A file's last sector keeps what lies past the file's end.
          const std::int64_t piece = std::min<std::int64_t>(
              kPlanSectorSize, static_cast<std::int64_t>(files[i].size() - done));
          for (std::int64_t b = place.dataOffset;
               b < place.dataOffset + piece && b < static_cast<std::int64_t>(before.size()); ++b) {
            replaceable[static_cast<std::size_t>(b)] = true;
          }
          reader.StepRun(track, c, h, r);
        }
      }
    }
  }

  char program[] = "d88put";
  char forceFlag[] = "--force";
  char image[sizeof kImage];
  std::memcpy(image, kImage, sizeof kImage);
  char* argv[4];
  int argc = 0;
  argv[argc++] = program;
  if (force) argv[argc++] = forceFlag;
  argv[argc++] = image;
  argv[argc] = nullptr;
  const int status = D88PutMain(argc, argv);
  Bytes after;
  ReadFileBytes(kImage, after);
  Require(!TemporaryLeft());
  if (status != 0) {
    Require(after == before);
    return 0;
  }
  Require(after.size() == before.size());
  for (std::size_t b = 0; b < after.size(); ++b) Require(after[b] == before[b] || replaceable[b]);
  D88Reader reader;
  Require(reader.Open(kImage) && reader.SelectImage(0));
  reader.SetSectorRange(kPlanFirstSector, kPlanLastSector);
  for (int i = 0; i < kPlannedCuts; ++i) {
    if (!present[i]) continue;
    const PlannedCut& cut = plan.cuts[i];
    std::vector<std::uint8_t> got(files[i].size());
    const std::int32_t want = static_cast<std::int32_t>(got.size());
    Require(reader.ReadSectors(cut.track, cut.c, cut.h, cut.r, cut.n, got.data(), want) == want);
    Require(got == files[i]);
  }
  return 0;
}
