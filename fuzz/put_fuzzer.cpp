// Any image and any set of files through d88put, in-process in a folder of
// its own, into any of the file's first images: a dry run first decides as
// the run then does and leaves the image as it was; the run either refuses
// and leaves the image as it was, or every byte outside what the cuts of
// that image take is unchanged, no byte of another image of the file has
// changed, and the cut gives back what was put. Then the image's own cut is put
// back: that must be accepted and leave the image byte for byte as it was. No temporary file is
// ever left.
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
#include "tool/common/cut.h"
#include "tool/common/cut_plan.h"
#include "tool/d88cut/cutter.h"
#include "tool/d88put/putter.h"

namespace {

const CutPlan plan = BuildCutPlan();
const char kImage[] = "image.d88";
std::string folder;

std::uint8_t buffer[kTransferBufferSize];
CutRead cutRead;

void Require(bool promise) {
  if (!promise) __builtin_trap();
}

int Run(int (*program)(int, char*[]), std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return program(static_cast<int>(words.size()), argv.data());
}

// The bytes of `file` that image `image` holds, by the chain of disk sizes
// walked here afresh: from its start to where the next image that starts
// past it starts, or for the last one, past its header and disk size. `end`
// is where the last image's bytes end, however many images the chain holds
// past the 64 the reader lists; past it lie no image's. Both are 0 when the
// file has no such image.
void ImageBytes(const Bytes& file, std::int32_t image, std::int64_t& from, std::int64_t& to,
                std::int64_t& end) {
  std::vector<std::int64_t> starts;
  std::int64_t size = 0;
  for (std::int64_t pos = 0; pos + 688 <= static_cast<std::int64_t>(file.size());) {
    const std::uint8_t* header = file.data() + pos;
    size = header[0x1C] | header[0x1D] << 8 | header[0x1E] << 16 |
           static_cast<std::int64_t>(header[0x1F]) << 24;
    starts.push_back(pos);
    pos += size;
    // A disk size of 0 finds the same image again, up to the reader's 64:
    // the chain goes no further.
    if (size == 0) {
      while (starts.size() < 64) starts.push_back(pos);
      break;
    }
    if (pos > 0x7FFFFFFF) break;
  }
  from = to = end = 0;
  if (starts.empty()) return;
  end = starts.back() + std::max<std::int64_t>(size, 688);
  if (image >= std::min<std::int32_t>(64, static_cast<std::int32_t>(starts.size()))) return;
  from = starts[static_cast<std::size_t>(image)];
  to = end;
  for (std::size_t next = static_cast<std::size_t>(image) + 1; next < starts.size(); ++next) {
    if (starts[next] > from) {
      to = starts[next];
      break;
    }
  }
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
  // there, how long each is, whether --force is given and which image the
  // files go into (one past the last now and then). Any image seed is an
  // input as it stands.
  constexpr std::size_t kControl = 16;
  const std::uint8_t* control = size >= kControl ? data + size - kControl : nullptr;
  const std::vector<std::uint8_t> before(data,
                                         data + (control != nullptr ? size - kControl : size));
  const unsigned mask = control != nullptr ? control[0] | (control[1] & 1u) << 8 : 0x1FFu;
  const bool force = control != nullptr && (control[1] & 2u) != 0;
  // Now and then the last image the reader lists, whose records can run into
  // those it does not.
  const std::int32_t image = control == nullptr ? 0 : control[11] == 255 ? 63 : control[11] % 4;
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

  // The bytes each file may replace: what its cut takes from the old image.
  std::vector<bool> replaceable(before.size(), false);
  {
    D88Reader reader;
    Require(reader.Open(kImage));
    for (int i = 0; i < kPlannedCuts; ++i) {
      if (!present[i]) continue;
      ReadCut(reader, image, plan.cuts[i], buffer, cutRead);
      for (std::int32_t p = 0; p < cutRead.pieceCount; ++p) {
        const CutPiece& piece = cutRead.pieces[p];
        for (std::int64_t b = piece.imageOffset;
             b < piece.imageOffset + piece.bytes && b < static_cast<std::int64_t>(before.size());
             ++b) {
          replaceable[static_cast<std::size_t>(b)] = true;
        }
      }
    }
  }

  std::vector<std::string> put = {"d88put", "--image", std::to_string(image)};
  if (force) put.push_back("--force");
  put.push_back(kImage);
  std::vector<std::string> dry = put;
  dry.push_back("--dry-run");
  const int wouldBe = Run(D88PutMain, dry);
  Bytes after;
  ReadFileBytes(kImage, after);
  Require(after == before && !TemporaryLeft());
  const int status = Run(D88PutMain, put);
  Require(status == wouldBe);
  ReadFileBytes(kImage, after);
  Require(!TemporaryLeft());
  if (status != 0) {
    Require(after == before);
  } else {
    Require(after.size() == before.size());
    for (std::size_t b = 0; b < after.size(); ++b) Require(after[b] == before[b] || replaceable[b]);
    // Of the other images of the file no byte changes, however far image
    // N's records run.
    std::int64_t from = 0, to = 0, end = 0;
    ImageBytes(before, image, from, to, end);
    for (std::int64_t b = 0; b < static_cast<std::int64_t>(after.size()) && b < end; ++b) {
      const std::size_t at = static_cast<std::size_t>(b);
      Require(after[at] == before[at] || (b >= from && b < to));
    }
    D88Reader reader;
    Require(reader.Open(kImage));
    for (int i = 0; i < kPlannedCuts; ++i) {
      if (!present[i]) continue;
      ReadCut(reader, image, plan.cuts[i], buffer, cutRead);
      Require(std::equal(files[i].begin(), files[i].end(), cutRead.file));
    }
  }

  // The image's own cut goes back without a change, however damaged it is.
  bool cut = false;
  for (const PlannedCut& c : plan.cuts) std::remove(c.name);
  if (!WriteFile(kImage, before)) abort();
  Require(Run(D88CutMain, {"d88cut", kImage}) == 0);
  for (const PlannedCut& c : plan.cuts) cut = cut || access(c.name, F_OK) == 0;
  // d88cut in-process keeps its image open, as its own process would not:
  // the image is written afresh, so that d88put finds no one holding it.
  std::remove(kImage);
  if (!WriteFile(kImage, before)) abort();
  const int roundTrip = Run(D88PutMain, {"d88put", "--force", kImage});
  ReadFileBytes(kImage, after);
  Require(after == before && !TemporaryLeft());
  Require(roundTrip == (cut ? 0 : 1));
  return 0;
}
