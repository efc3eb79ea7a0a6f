// Runs a fuzz target's entry point on given files or folders of files, so the
// regression corpus replays as an ordinary test with any compiler.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Takes the place of libFuzzer's driver: main runs the target's set-up once, then Replay walks
// each argument, descending into folders, and passes each file's bytes to the target in this same
// process.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int replayed = 0;

bool Replay(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    std::perror(path.c_str());
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return false;
    bool ok = true;
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      // The recursive call stands left of && so that one failed entry does not keep the rest from
      // running.
      if (name[0] != '.') ok = Replay(path + "/" + name) && ok;  // not ".", "..", ".keep"
    }
    closedir(dir);
    return ok;
  }
  std::vector<std::uint8_t> bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::uint8_t chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
      bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(f);
  } else {
    std::perror(path.c_str());
    return false;
  }
  // An empty file still counts as an input, with size 0 and a pointer that may be null.
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  ++replayed;
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Set-up may change the current folder, as EnterWorkFolder does, and relative arguments are
  // resolved only after it, so pass absolute paths.
  LLVMFuzzerInitialize(&argc, &argv);
  bool ok = true;
  for (int i = 1; i < argc; ++i) ok = Replay(argv[i]) && ok;
  std::printf("replayed %d inputs\n", replayed);
  return ok ? 0 : 1;
}
