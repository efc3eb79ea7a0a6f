// A reader told ahead which sectors it will be asked for answers every
// lookup, read, run and count as a reader told nothing does, on images laid
// out to make the walks meet: tracks that share a start, tracks that start
// inside other tracks' records, duplicate IDs, counts that end a walk early,
// late or never, size codes and data sizes that change from record to
// record, offsets out of reach, images whose size points into the others.
// The input is not the file: the file is built from it, then the asks and
// the operations are taken from what is left.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "diskimage/d88_reader.h"
#include "fuzz/work_folder.h"

namespace {

std::string imagePath;

void Require(bool promise) {
  if (!promise) __builtin_trap();
}

void PutLe(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + static_cast<std::size_t>(i)] = value >> (8 * i) & 0xFF;
}

// The few tracks the images use, so that the asks meet them.
constexpr int kTracksUsed = 10;

// A small alphabet of IDs, so that duplicates and near misses are common.
std::uint8_t SmallValue(FuzzedDataProvider& input, int below) {
  return input.ConsumeIntegralInRange<std::uint8_t>(0, static_cast<std::uint8_t>(below - 1));
}

// The IDs of the records built, so that most asks name one of them.
std::vector<SectorAsk> built;

// One run of records, appended to `file`.
void AddRecords(std::vector<std::uint8_t>& file, FuzzedDataProvider& input) {
  const int records = input.ConsumeIntegralInRange(0, 12);
  for (int i = 0; i < records; ++i) {
    const std::size_t at = file.size();
    file.resize(at + kSectorHeaderSize);
    file[at + kSectorCylinderOffset] = SmallValue(input, 3);
    file[at + kSectorHeadOffset] = SmallValue(input, 2);
    file[at + kSectorNumberOffset] = SmallValue(input, 6);
    file[at + kSectorSizeCodeOffset] = SmallValue(input, 4);
    // The counts: the run's own, one that ends the walk early or never, 0.
    std::uint32_t count = static_cast<std::uint32_t>(records);
    switch (input.ConsumeIntegralInRange(0, 4)) {
      case 0:
        break;
      case 1:
        count = 0;
        break;
      case 2:
        count = static_cast<std::uint32_t>(i + 1);
        break;
      default:
        count = input.ConsumeIntegralInRange<std::uint32_t>(0, 20);
        break;
    }
    PutLe(file, at + kSectorCountOffset, count, 2);
    const std::uint32_t size = input.ConsumeBool() ? 16u : input.ConsumeIntegralInRange(0u, 70u);
    PutLe(file, at + kSectorDataSizeOffset, size, 2);
    built.push_back({0, file[at + kSectorCylinderOffset], file[at + kSectorHeadOffset],
                     file[at + kSectorNumberOffset], file[at + kSectorSizeCodeOffset]});
    for (std::uint32_t b = 0; b < size; ++b) file.push_back(static_cast<std::uint8_t>(at / 16 + b));
  }
}

std::vector<std::uint8_t> BuildFile(FuzzedDataProvider& input) {
  std::vector<std::uint8_t> file;
  built.clear();
  const int images = input.ConsumeIntegralInRange(1, 3);
  std::vector<std::size_t> headers;
  std::vector<std::uint32_t> starts;  // in the file, of every run of records
  std::vector<std::vector<std::uint32_t>> own(static_cast<std::size_t>(images));  // from its image
  for (int image = 0; image < images; ++image) {
    const std::size_t base = file.size();
    headers.push_back(base);
    file.resize(base + kImageHeaderSize);
    const int runs = input.ConsumeIntegralInRange(1, 4);
    for (int run = 0; run < runs; ++run) {
      own[static_cast<std::size_t>(image)].push_back(
          static_cast<std::uint32_t>(file.size() - base));
      starts.push_back(static_cast<std::uint32_t>(file.size()));
      AddRecords(file, input);
    }
  }
  // The track tables, once every run's place is known: an image's tracks
  // may start at another image's runs, where that image's tracks start too.
  for (int image = 0; image < images; ++image) {
    const std::size_t base = headers[static_cast<std::size_t>(image)];
    const std::vector<std::uint32_t>& runs = own[static_cast<std::size_t>(image)];
    for (int track = 0; track < kTracksUsed; ++track) {
      std::uint32_t offset = 0;
      switch (input.ConsumeIntegralInRange(0, 6)) {
        case 0:
          break;  // absent
        case 1:
        case 2:
          offset = runs[input.ConsumeIntegralInRange<std::size_t>(0, runs.size() - 1)];
          break;
        case 3:  // inside a run's records, on a header or not
          offset = runs[input.ConsumeIntegralInRange<std::size_t>(0, runs.size() - 1)] +
                   input.ConsumeIntegralInRange(1u, 200u);
          break;
        case 4:  // out of reach, or only just in it
          offset = input.PickValueInArray<std::uint32_t>(
              {0x7FFFFFFFu, 0x7FFFFFF0u, 0x80000000u, 0xFFFFFFFFu, 0x7FFFFD50u});
          break;
        case 5:  // any image's run (one before this image is out of reach)
          offset = starts[input.ConsumeIntegralInRange<std::size_t>(0, starts.size() - 1)] -
                   static_cast<std::uint32_t>(base);
          break;
        default:
          offset = input.ConsumeIntegral<std::uint16_t>();
          break;
      }
      PutLe(file, base + kHeaderTrackTableOffset + 4 * static_cast<std::size_t>(track), offset, 4);
    }
  }
  // Each image's size: its own, 0 (the same image again, up to the cap), or
  // any, which may point into the middle of the others.
  for (int image = 0; image < images; ++image) {
    const std::size_t base = headers[static_cast<std::size_t>(image)];
    const std::size_t end =
        image + 1 < images ? headers[static_cast<std::size_t>(image) + 1] : file.size();
    std::uint32_t size = static_cast<std::uint32_t>(end - base);
    switch (input.ConsumeIntegralInRange(0, 3)) {
      case 0:
        break;
      case 1:
        size = 0;
        break;
      case 2:
        size = input.PickValueInArray<std::uint32_t>({0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu});
        break;
      default:
        size = static_cast<std::uint32_t>(
            starts[input.ConsumeIntegralInRange<std::size_t>(0, starts.size() - 1)] - base);
        break;
    }
    PutLe(file, base + kHeaderDiskSizeOffset, size, 4);
  }
  return file;
}

SectorAsk SomeAsk(FuzzedDataProvider& input) {
  if (input.ConsumeIntegralInRange(0, 15) == 0) {
    return {input.ConsumeIntegralInRange(-1, kTrackSlots), input.ConsumeIntegralInRange(-1, 256),
            input.ConsumeIntegralInRange(-1, 256), input.ConsumeIntegralInRange(-1, 256),
            input.ConsumeIntegralInRange(-1, 24)};
  }
  const std::int32_t track = input.ConsumeIntegralInRange(0, kTracksUsed);
  if (!built.empty() && input.ConsumeBool()) {
    SectorAsk ask = built[input.ConsumeIntegralInRange<std::size_t>(0, built.size() - 1)];
    ask.track = track;
    return ask;
  }
  return {track, SmallValue(input, 3), SmallValue(input, 2), SmallValue(input, 6),
          SmallValue(input, 4)};
}

// The asks a plan's cuts make: runs stepped as the reader steps them, and
// some IDs on their own.
void Ask(D88Reader& asked, FuzzedDataProvider& input) {
  std::vector<SectorAsk> asks;
  const int runs = input.ConsumeIntegralInRange(0, 6);
  for (int run = 0; run < runs; ++run) {
    SectorAsk ask = SomeAsk(input);
    const int length = input.ConsumeIntegralInRange(1, 120);
    for (int i = 0; i < length; ++i) {
      asks.push_back(ask);
      asked.StepRun(ask.track, ask.c, ask.h, ask.r);
    }
  }
  const int loose = input.ConsumeIntegralInRange(0, 40);
  for (int i = 0; i < loose; ++i) asks.push_back(SomeAsk(input));
  asked.AskSectors(asks.data(), static_cast<std::int32_t>(asks.size()));
}

void RequireSamePlace(const SectorPlace& a, const SectorPlace& b) {
  Require(a.lookup == b.lookup && a.record == b.record && a.dataOffset == b.dataOffset &&
          a.dataSize == b.dataSize);
}

std::uint8_t gotBytes[1 << 16], wantBytes[1 << 16];
StoredRecord gotRecords[64], wantRecords[64];
RunSector gotLog[64], wantLog[64];

void CompareOne(D88Reader& asked, D88Reader& plain, FuzzedDataProvider& input) {
  const SectorAsk ask = SomeAsk(input);
  switch (input.ConsumeIntegralInRange(0, 5)) {
    case 0:
      RequireSamePlace(asked.FindSector(ask.track, ask.c, ask.h, ask.r, ask.n),
                       plain.FindSector(ask.track, ask.c, ask.h, ask.r, ask.n));
      break;
    case 1: {
      const std::int32_t limit = input.ConsumeIntegralInRange(0, 80);
      const std::int32_t got =
          asked.ReadSector(ask.track, ask.c, ask.h, ask.r, ask.n, gotBytes, limit);
      const std::int32_t want =
          plain.ReadSector(ask.track, ask.c, ask.h, ask.r, ask.n, wantBytes, limit);
      Require(got == want && std::memcmp(gotBytes, wantBytes, static_cast<std::size_t>(got)) == 0);
      break;
    }
    case 2: {
      const std::int32_t first = input.ConsumeIntegralInRange(0, 6);
      const std::int32_t last = input.ConsumeIntegralInRange(0, 6);
      asked.SetSectorRange(first, last);
      plain.SetSectorRange(first, last);
      const std::int32_t total = input.ConsumeIntegralInRange(0, 1 << 16);
      RunEnd gotEnd, wantEnd;
      const std::int32_t got =
          asked.ReadRun(ask.track, ask.c, ask.h, ask.r, ask.n, gotBytes, total, gotEnd, gotLog, 64);
      const std::int32_t want = plain.ReadRun(ask.track, ask.c, ask.h, ask.r, ask.n, wantBytes,
                                              total, wantEnd, wantLog, 64);
      Require(got == want && std::memcmp(gotBytes, wantBytes, static_cast<std::size_t>(got)) == 0);
      Require(gotEnd.track == wantEnd.track && gotEnd.c == wantEnd.c && gotEnd.h == wantEnd.h &&
              gotEnd.r == wantEnd.r && gotEnd.delivered == wantEnd.delivered &&
              gotEnd.error == wantEnd.error && gotEnd.taken == wantEnd.taken);
      RequireSamePlace(gotEnd.place, wantEnd.place);
      for (std::int32_t i = 0; i < gotEnd.taken; ++i) {
        Require(gotLog[i].track == wantLog[i].track && gotLog[i].r == wantLog[i].r &&
                gotLog[i].dataOffset == wantLog[i].dataOffset &&
                gotLog[i].bytes == wantLog[i].bytes);
      }
      break;
    }
    case 3: {
      SectorLookup gotEnd = SectorLookup::kReadError, wantEnd = SectorLookup::kFound;
      Require(asked.CountRecords(ask.track, &gotEnd) == plain.CountRecords(ask.track, &wantEnd));
      Require(gotEnd == wantEnd);
      break;
    }
    case 4: {
      const std::int32_t capacity = input.ConsumeIntegralInRange(0, 64);
      SectorLookup gotEnd = SectorLookup::kReadError, wantEnd = SectorLookup::kFound;
      const std::int32_t got = asked.ListRecords(ask.track, gotRecords, capacity, &gotEnd);
      Require(got == plain.ListRecords(ask.track, wantRecords, capacity, &wantEnd));
      Require(gotEnd == wantEnd);
      for (std::int32_t i = 0; i < got; ++i) {
        Require(std::memcmp(&gotRecords[i].c, &wantRecords[i].c, 4) == 0 &&
                gotRecords[i].sectorCount == wantRecords[i].sectorCount &&
                gotRecords[i].dataSize == wantRecords[i].dataSize &&
                gotRecords[i].dataOffset == wantRecords[i].dataOffset);
      }
      break;
    }
    default: {
      // More asked, between the lookups.
      Ask(asked, input);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  imagePath = MakeInputFile();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Each for the whole run, as in the tools: a file opened over an earlier
  // one's walks and asks.
  static D88Reader asked, plain;
  FuzzedDataProvider input(data, size);
  const std::vector<std::uint8_t> file = BuildFile(input);
  if (!WriteInput(imagePath, file.data(), file.size())) abort();
  Require(asked.Open(imagePath.c_str()) && plain.Open(imagePath.c_str()));
  Require(asked.GetImageCount() == plain.GetImageCount());
  const bool askFirst = input.ConsumeBool();
  if (askFirst) Ask(asked, input);
  for (int selection = 0; selection < 4 && input.remaining_bytes() > 0; ++selection) {
    const std::int32_t index = input.ConsumeIntegralInRange<std::int32_t>(-1, kMaxImages);
    Require(asked.SelectImage(index) == plain.SelectImage(index));
    if (!askFirst && selection == 0) Ask(asked, input);
    for (int op = 0; op < 24 && input.remaining_bytes() > 0; ++op) CompareOne(asked, plain, input);
  }
  return 0;
}
