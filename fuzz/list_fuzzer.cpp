// Any file at all as d88list's image: its JSON listing, with the plan of the
// first image and of image 1, must always be one valid JSON document, and
// the run must end with one of its statuses.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz/work_folder.h"
#include "tool/d88list/lister.h"

namespace {

std::string folder;
std::string imagePath;
std::string outputPath;

// Runs d88list with `args` and its standard output in outputPath.
int RunList(std::initializer_list<const char*> args) {
  char program[] = "d88list";
  std::string words[8];
  char* argv[10] = {program};
  int argc = 1;
  for (const char* arg : args) {
    words[argc - 1] = arg;
    argv[argc] = words[argc - 1].data();
    ++argc;
  }
  argv[argc] = nullptr;
  std::fflush(stdout);
  const int saved = dup(1);
  const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (saved < 0 || out < 0 || dup2(out, 1) < 0) abort();
  close(out);
  const int status = D88ListMain(argc, argv);
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  return status;
}

bool OutputParses() {
  std::ifstream in(outputPath, std::ios::binary);
  return nlohmann::json::accept(in);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = EnterWorkFolder("d88listfuzz");
  imagePath = folder + "/image.d88";
  outputPath = folder + "/listing.json";
  std::atexit([] {
    std::remove(imagePath.c_str());
    std::remove(outputPath.c_str());
    rmdir(folder.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!WriteInput(imagePath, data, size)) abort();
  const int plan = RunList({"--json", "--plan", imagePath.c_str()});
  if (plan < 0 || plan > 1 || !OutputParses()) __builtin_trap();
  // Image 1 of the file, or the refusal of it: a file object with an error.
  const int second = RunList({"--json", "--plan", "--image", "1", imagePath.c_str()});
  if (second < 0 || second > 2 || !OutputParses()) __builtin_trap();
  return 0;
}
