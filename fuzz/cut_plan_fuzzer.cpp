// Any file at all as d88cut's image: the whole plan runs in-process in a
// folder of its own, and every file it writes must have its plan length.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/work_folder.h"
#include "tool/common/cut_plan.h"
#include "tool/d88cut/cutter.h"

namespace {

std::string folder;
std::string imagePath;

const CutPlan plan = BuildCutPlan();

void RemoveOutputs() {
  for (const PlannedCut& cut : plan.cuts) std::remove(cut.name);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = EnterWorkFolder("d88cutfuzz");
  imagePath = folder + "/image.d88";
  std::atexit([] {
    RemoveOutputs();
    std::remove(imagePath.c_str());
    rmdir(folder.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!WriteInput(imagePath, data, size)) abort();
  RemoveOutputs();

  char program[] = "d88cut";
  char* argv[] = {program, imagePath.data(), nullptr};
  // Every file can be written here, so the run must succeed.
  if (D88CutMain(2, argv) != 0) __builtin_trap();
  for (const PlannedCut& cut : plan.cuts) {
    struct stat st;
    if (stat(cut.name, &st) == 0 && st.st_size != cut.length) __builtin_trap();
  }
  return 0;
}
