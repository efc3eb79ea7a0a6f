// The reader's speed on images the fixture builder makes. Each benchmark
// opens its image the way the tools do, so buffering is part of the figure.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "diskimage/d88_reader.h"
#include "fixtures/d88_builder.h"
#include "tests/plan_table.h"

namespace {

// A file that lives as long as the benchmark run.
class ImageFile {
 public:
  explicit ImageFile(const Bytes& bytes) {
    const char* base = std::getenv("TMPDIR");
    path_ = std::string(base != nullptr ? base : "/tmp") + "/d88bench.XXXXXX";
    const int fd = mkstemp(path_.data());
    if (fd >= 0) close(fd);
    if (fd < 0 || !WriteFile(path_, bytes)) std::abort();
  }
  ~ImageFile() { std::remove(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

D88Reader reader;  // static, as in the tools: its buffer is not on the stack
std::uint8_t buffer[4 << 20];

const ImageFile& Standard2D(bool shuffled) {
  static const ImageFile inOrder(Serialize(StandardDisk(40, 2, 16, 1, false)));
  static const ImageFile interleaved(Serialize(StandardDisk(40, 2, 16, 1, true)));
  return shuffled ? interleaved : inOrder;
}

// The nine reads of d88cut's plan: Open, select, then each cut's run.
void BM_CutPlanReads(benchmark::State& state) {
  const ImageFile& image = Standard2D(state.range(0) != 0);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    reader.Open(image.path());
    reader.SelectImage(0);
    reader.SetSectorRange(1, 16);
    for (const PlanRow& cut : kPlanRows) {
      const std::int32_t want = cut.sectors * kPlanSectorBytes;
      const std::int32_t got = reader.ReadSectors(cut.track, cut.c, cut.h, cut.r, 1, buffer, want);
      if (got != want) state.SkipWithError("short read");
      bytes += got;
    }
    benchmark::DoNotOptimize(buffer);
  }
  state.SetBytesProcessed(bytes);
  state.SetLabel(state.range(0) != 0 ? "shuffled" : "in order");
}
BENCHMARK(BM_CutPlanReads)->Arg(0)->Arg(1);

// A 2HD-like disk: 77 cylinders, 2 heads, 8 sectors of 1,024 bytes.
constexpr std::int32_t k2hdBytes = 77 * 2 * 8 * 1024;
const ImageFile& Disk2HD() {
  static const ImageFile image(Serialize(StandardDisk(77, 2, 8, 3)));
  return image;
}

void BM_ReadSectorsWholeDisk(benchmark::State& state) {
  for (auto _ : state) {
    reader.Open(Disk2HD().path());
    reader.SelectImage(0);
    reader.SetSectorRange(1, 8);
    if (reader.ReadSectors(0, 0, 0, 1, 3, buffer, k2hdBytes) != k2hdBytes) {
      state.SkipWithError("short read");
    }
    benchmark::DoNotOptimize(buffer);
  }
  state.SetBytesProcessed(state.iterations() * k2hdBytes);
}
BENCHMARK(BM_ReadSectorsWholeDisk);

// The yardstick for the one above: the file read whole with one fread, and
// every sector's data copied out of memory, with no lookup.
void BM_FreadAndCopyWholeDisk(benchmark::State& state) {
  static std::uint8_t file[2 << 20];
  for (auto _ : state) {
    std::FILE* f = std::fopen(Disk2HD().path(), "rb");
    const std::size_t size = std::fread(file, 1, sizeof file, f);
    std::fclose(f);
    std::size_t at = kImageHeaderSize;
    std::uint8_t* out = buffer;
    while (at + kSectorHeaderSize <= size) {
      const std::size_t dataSize = ReadLe16(file + at + kSectorDataSizeOffset);
      std::memcpy(out, file + at + kSectorHeaderSize, dataSize);
      out += dataSize;
      at += kSectorHeaderSize + dataSize;
    }
    benchmark::DoNotOptimize(buffer);
  }
  state.SetBytesProcessed(state.iterations() * k2hdBytes);
}
BENCHMARK(BM_FreadAndCopyWholeDisk);

// The linear scan's worst case: the last of 255 records, looked up again and
// again. range(0) is the size code: 0 keeps the track within the file
// layer's buffer, 1 makes it larger than the buffer.
void BM_ReadSectorLastOf255(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DiskImage disk;
  disk.tracks[0] = StandardTrack(0, 0, 255, n);
  const ImageFile image(Serialize(disk));
  reader.Open(image.path());
  reader.SelectImage(0);
  const std::int32_t size = 128 << n;
  for (auto _ : state) {
    if (reader.ReadSector(0, 0, 0, 255, n, buffer, size) != size) state.SkipWithError("not found");
    benchmark::DoNotOptimize(buffer);
  }
  state.SetItemsProcessed(state.iterations() * 255);  // records scanned
}
BENCHMARK(BM_ReadSectorLastOf255)->Arg(0)->Arg(1);

void BM_Open64Images(benchmark::State& state) {
  const Bytes one = Serialize(StandardDisk(1, 2, 16, 1));
  const ImageFile image(Concat(std::vector<Bytes>(64, one)));
  for (auto _ : state) {
    reader.Open(image.path());
    if (reader.GetImageCount() != 64) state.SkipWithError("images missing");
  }
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_Open64Images);

void BM_ListSectorIdsEveryTrack(benchmark::State& state) {
  reader.Open(Standard2D(true).path());
  reader.SelectImage(0);
  for (auto _ : state) {
    std::int32_t total = 0;
    for (std::int32_t track = 0; track < kTrackSlots; ++track) {
      total += reader.ListSectorIds(track, buffer, 65535 * 4);
    }
    if (total != 80 * 16 * 4) state.SkipWithError("IDs missing");
    benchmark::DoNotOptimize(buffer);
  }
  state.SetItemsProcessed(state.iterations() * 80 * 16);
}
BENCHMARK(BM_ListSectorIdsEveryTrack);

}  // namespace

BENCHMARK_MAIN();
