// Writes the disks the page's browser tests open, into the folder given:
//   three.d88      three images of different sizes: the second named in
//                  Shift_JIS with a deleted mark and an error status in
//                  its blocks, the third write-protected and too small for
//                  the last blocks, bytes after the last;
//   odd-sizes.d88  512-byte sectors where DRIVER lies, 128-byte ones in
//                  SUBMUS, a short record in PROG;
//   odd-marks.d88  single-density marks, a deleted PROG sector and a
//                  record with an error status in MUS01;
//   big-sectors.d88  a whole disk of 1,024-byte sectors, of which no block
//                  can take anything;
//   notes.txt      a text file longer than a disk's header, which is no
//                  disk at all.
#include <cstdio>
#include <string>

#include "fixtures/d88_builder.h"

namespace {

DiskImage Interleaved(int cylinders, const char* name) {
  DiskImage disk = StandardDisk(cylinders, 2, 16, 1);
  for (auto& [track, records] : disk.tracks) {
    if (track % 3 == 1) records = StandardTrack(track / 2, track % 2, 16, 1, true);
  }
  disk.name = name;
  return disk;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fixtures FOLDER\n");
    return 1;
  }
  const std::string folder = std::string(argv[1]) + "/";

  DiskImage first = Interleaved(40, "DISK A");
  // "ディスクＢ" in Shift_JIS.
  DiskImage second = Interleaved(40, "\x83\x66\x83\x42\x83\x58\x83\x4E\x82\x61");
  second.mediaType = 0x10;
  second.tracks[74][3].deleted = 0x10;
  second.tracks[73][8].status = 0xE0;
  second.tracks[76].resize(2);
  DiskImage third = Interleaved(38, "DISK C");
  third.writeProtect = 0x10;
  Bytes tail(100, 0x1A);
  const Bytes three = Concat({Serialize(first), Serialize(second), Serialize(third), tail});

  DiskImage sizes = StandardDisk(40, 2, 16, 1);
  sizes.name = "ODD SIZES";
  sizes.tracks[5] = StandardTrack(2, 1, 8, 2);
  sizes.tracks[17] = StandardTrack(8, 1, 16, 0);
  sizes.tracks[0][9].data.resize(100);

  DiskImage marks = StandardDisk(40, 2, 16, 1);
  marks.name = "ODD MARKS";
  for (auto& [track, records] : marks.tracks) {
    for (SectorRecord& record : records) record.density = 0x40;
  }
  marks.tracks[0][4].deleted = 0x10;
  marks.tracks[73][0].status = 0xB0;

  DiskImage big = StandardDisk(40, 2, 5, 3);
  big.name = "BIG SECTORS";

  std::string text;
  while (text.size() < 1492) text += "These are notes about a disk, not a disk.\n";
  if (!WriteFile(folder + "three.d88", three) ||
      !WriteFile(folder + "odd-sizes.d88", Serialize(sizes)) ||
      !WriteFile(folder + "odd-marks.d88", Serialize(marks)) ||
      !WriteFile(folder + "big-sectors.d88", Serialize(big)) ||
      !WriteFile(folder + "notes.txt", Bytes(text.begin(), text.end()))) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
