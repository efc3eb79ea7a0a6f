// Any file at all through every reader operation. The input is the image
// file; the operations and their arguments are taken from its tail. Each
// destination is exactly as large as the read may fill, so AddressSanitizer
// sees any byte written past it.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "diskimage/d88_reader.h"
#include "fuzz/work_folder.h"

namespace {

std::string imagePath;

// Left uninitialised, as callers' buffers are, and exactly `size` bytes
// (none for 0), so AddressSanitizer catches a write past the end.
std::unique_ptr<std::uint8_t[]> Destination(std::int32_t size) {
  return std::unique_ptr<std::uint8_t[]>(
      new std::uint8_t[static_cast<std::size_t>(size > 0 ? size : 0)]);
}

void Require(bool promise) {
  if (!promise) __builtin_trap();
}

// With nothing selected, nothing can be read.
void RequireNothingReadable(D88Reader& reader) {
  Require(reader.GetMediaType() == -1);
  Require(reader.GetDiskName()[0] == '\0');
  std::uint8_t byte[4];
  for (std::int32_t track = 0; track < kTrackSlots; track += 7) {
    Require(reader.ReadSector(track, 0, 0, 1, 1, byte, 1) == 0);
    Require(reader.ListSectorIds(track, byte, 4) == 0);
  }
}

// `imageStart` is the selected image's offset in the file.
void ReadSomething(D88Reader& reader, std::int64_t imageStart, FuzzedDataProvider& input) {
  const std::int32_t track = input.ConsumeIntegralInRange<std::int32_t>(-2, kTrackSlots + 1);
  const std::int32_t c = input.ConsumeIntegralInRange<std::int32_t>(-1, 256);
  const std::int32_t h = input.ConsumeIntegralInRange<std::int32_t>(-1, 256);
  const std::int32_t r = input.ConsumeIntegralInRange<std::int32_t>(-1, 256);
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0: {
      const std::int32_t n = input.ConsumeIntegralInRange<std::int32_t>(-1, 256);
      const std::int32_t limit = input.ConsumeIntegralInRange<std::int32_t>(-2, 70000);
      const auto dest = Destination(limit);
      const std::int32_t got = reader.ReadSector(track, c, h, r, n, dest.get(), limit);
      Require(got >= 0 && got <= (limit > 0 ? limit : 0));
      // The lookup the read went through tells the same story.
      const SectorPlace place = reader.FindSector(track, c, h, r, n);
      if (got > 0) {
        Require(place.lookup == SectorLookup::kFound && got <= place.dataSize);
        // The data follows its record header, which lies at or past the start
        // of the track; a track may start inside the image header (real disks
        // put track 0 right after it, crafted ones anywhere).
        Require(place.dataOffset >= imageStart + reader.GetTrackOffset(track) + kSectorHeaderSize &&
                place.dataOffset + got <= reader.GetFileSize());
      }
      break;
    }
    case 1: {
      const std::int32_t n = input.ConsumeIntegralInRange<std::int32_t>(-2, 25);
      const std::int32_t total = input.ConsumeIntegralInRange<std::int32_t>(-2, 1 << 19);
      const auto dest = Destination(total);
      const std::int32_t got = reader.ReadSectors(track, c, h, r, n, dest.get(), total);
      Require(got >= 0 && got <= (total > 0 ? total : 0));
      // Only whole sectors count, except for what `total` cuts short.
      if (got > 0 && got < total) Require(got % (128 << n) == 0);
      break;
    }
    case 2: {
      // The records of the one walk: the IDs ListSectorIds lists, each one's
      // data right after its header, and the walk's end told as it was.
      const std::int32_t capacity = input.ConsumeIntegralInRange<std::int32_t>(-1, 65535);
      const std::unique_ptr<StoredRecord[]> out(
          new StoredRecord[static_cast<std::size_t>(capacity > 0 ? capacity : 0)]);
      SectorLookup end = SectorLookup::kReadError;
      const std::int32_t got = reader.ListRecords(track, out.get(), capacity, &end);
      Require(got >= 0 && got <= (capacity > 0 ? capacity : 0));
      // A file on disk reads; the walk stops past `capacity` records and
      // only there: the walk that counts them all meets more, and else ends
      // where this one did.
      SectorLookup counted = SectorLookup::kReadError;
      const std::int32_t count = reader.CountRecords(track, &counted);
      Require(end != SectorLookup::kReadError && counted != SectorLookup::kReadError);
      Require(got == std::min(count, capacity > 0 ? capacity : 0));
      Require((end == SectorLookup::kFound) == (count > got));
      Require(end == SectorLookup::kFound || counted == end);
      const auto ids = Destination(4 * got);
      Require(reader.ListSectorIds(track, ids.get(), 4 * got) == 4 * got);
      for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
        const StoredRecord& record = out[i];
        Require(record.c == ids[4 * i] && record.h == ids[4 * i + 1] &&
                record.r == ids[4 * i + 2] && record.n == ids[4 * i + 3]);
        Require(record.dataOffset == (i == 0 ? imageStart + reader.GetTrackOffset(track)
                                             : out[i - 1].dataOffset + out[i - 1].dataSize) +
                                         kSectorHeaderSize);
        Require(record.dataOffset <= reader.GetFileSize());
        // Its header read again from where its data starts is the same.
        StoredRecord again{};
        Require(reader.ReadRecordAt(record.dataOffset, again));
        Require(again.c == record.c && again.h == record.h && again.r == record.r &&
                again.n == record.n && again.sectorCount == record.sectorCount &&
                again.density == record.density && again.deleted == record.deleted &&
                again.status == record.status && again.dataSize == record.dataSize &&
                again.dataOffset == record.dataOffset);
      }
      break;
    }
    default: {
      const std::int32_t capacity = input.ConsumeIntegralInRange<std::int32_t>(-4, 4 * 65535 + 3);
      const auto out = Destination(capacity);
      const std::int32_t got = reader.ListSectorIds(track, out.get(), capacity);
      Require(got >= 0 && got % 4 == 0 && got <= (capacity > 0 ? capacity : 0));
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
  // One reader for the whole run, as in the tools, so that reopening over an
  // earlier file and selection is exercised too.
  static D88Reader reader;
  if (!WriteInput(imagePath, data, size)) abort();
  FuzzedDataProvider input(data, size);

  Require(reader.Open(imagePath.c_str()));
  Require(reader.GetImageCount() >= 0 && reader.GetImageCount() <= kMaxImages);
  RequireNothingReadable(reader);
  for (int selection = 0; selection < 3 && input.remaining_bytes() > 0; ++selection) {
    const std::int32_t index = input.ConsumeIntegralInRange<std::int32_t>(-1, kMaxImages + 1);
    const bool selected = reader.SelectImage(index);
    const std::int64_t imageStart = reader.GetImageOffset(index);
    Require(selected == (index >= 0 && index < reader.GetImageCount()));
    if (!selected) RequireNothingReadable(reader);
    Require(std::strlen(reader.GetDiskName()) <= static_cast<std::size_t>(kDiskNameSize));
    reader.SetSectorRange(input.ConsumeIntegral<std::int32_t>() % 300,
                          input.ConsumeIntegral<std::int32_t>() % 300);
    if (input.ConsumeBool()) reader.SetSectorRange(1, 16);
    for (int read = 0; read < 6 && input.remaining_bytes() > 0; ++read)
      ReadSomething(reader, imageStart, input);
  }
  if (input.ConsumeBool()) {
    Require(reader.Open(nullptr));
    Require(reader.GetImageCount() == 0 && reader.GetMediaType() == -1);
    std::uint8_t byte;
    Require(reader.ReadSector(0, 0, 0, 1, 1, &byte, 1) == 0);
    Require(!reader.SelectImage(0));
  }
  return 0;
}
