// Images no disk tool would write: far beyond 2 GiB, cut off at any byte,
// with counts that never end a track.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "diskimage/d88_reader.h"
#include "tests/test_support.h"

namespace {

#ifndef _WIN32
void PutHeader(int fd, off_t at, const Bytes& bytes) {
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
}

TEST(HostileImage, SparseFileBeyondTwoGiB) {
  // Image 0 at 0 says it is 0x7FFFF000 bytes long; image 1 there says 0x2000,
  // so image 2 would start at 0x80001000: past what the reader can reach.
  TempDir dir;
  const std::string path = dir.File("huge.d88");
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t{0x80003000}), 0) << "needs a file system with sparse files";

  DiskImage first;
  first.tracks[0] = {PatternSector(0, 0, 1, 1)};
  first.diskSize = 0x7FFFF000;
  PutHeader(fd, 0, Serialize(first));

  DiskImage second;
  second.tracks[0] = {PatternSector(1, 0, 1, 1)};
  Bytes bytes = Serialize(second);
  PutLe32(bytes, 0x1C, 0x2000);
  PutLe32(bytes, 0x20 + 4 * 1, 0xFF0);   // a track at 0x7FFFFFF0: its header is reachable
  PutLe32(bytes, 0x20 + 4 * 2, 0x1000);  // a track at 0x80000000: out of reach
  PutHeader(fd, 0x7FFFF000, bytes);
  const Bytes edge = Serialize([] {
    DiskImage d;
    d.tracks[0] = {PatternSector(2, 0, 1, 1), PatternSector(2, 0, 2, 1)};
    return d;
  }());
  // The track records of `edge`, placed at 0x7FFFFFF0 and at 0x80000000.
  const Bytes records(edge.begin() + kImageHeaderSize, edge.end());
  PutHeader(fd, 0x7FFFFFF0, records);
  DiskImage third;  // would be image 2, at 0x80001000
  third.tracks[0] = {PatternSector(3, 0, 1, 1)};
  PutHeader(fd, 0x80001000, Serialize(third));
  close(fd);

  D88Reader reader;
  ASSERT_TRUE(reader.Open(path.c_str()));
  EXPECT_EQ(reader.GetImageCount(), 2);
  ASSERT_TRUE(reader.SelectImage(0));
  std::uint8_t sector[256];
  EXPECT_EQ(reader.ReadSector(0, 0, 0, 1, 1, sector, 256), 256);
  ASSERT_TRUE(reader.SelectImage(1));
  ASSERT_EQ(reader.ReadSector(0, 1, 0, 1, 1, sector, 256), 256);
  EXPECT_EQ(Bytes(sector, sector + 256), SectorPattern(1, 0, 1, 256));
  // The first record's data runs past 2^31 and is read whole; the record
  // after it starts out of reach and is never found.
  ASSERT_EQ(reader.ReadSector(1, 2, 0, 1, 1, sector, 256), 256);
  EXPECT_EQ(Bytes(sector, sector + 256), SectorPattern(2, 0, 1, 256));
  EXPECT_EQ(reader.ReadSector(1, 2, 0, 2, 1, sector, 256), 0);
  EXPECT_EQ(reader.FindSector(1, 2, 0, 2, 1).lookup, SectorLookup::kRecordOutOfReach);
  std::uint8_t ids[64];
  EXPECT_EQ(reader.ListSectorIds(1, ids, sizeof ids), 4);
  EXPECT_EQ(reader.ReadSector(2, 2, 0, 1, 1, sector, 256), 0);
  EXPECT_EQ(reader.ListSectorIds(2, ids, sizeof ids), 0);
  EXPECT_FALSE(reader.SelectImage(2));

  // 2^31 - 1 is the last offset in reach: an image that starts there is
  // found, and its header, read across 2^31, is read whole.
  const std::string edgePath = dir.File("edge.d88");
  const int edgeFd = open(edgePath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(edgeFd, 0);
  DiskImage before;
  before.tracks[0] = {PatternSector(0, 0, 1, 1)};
  before.diskSize = 0x7FFFFFFF;
  PutHeader(edgeFd, 0, Serialize(before));
  DiskImage last;
  last.name = "AT 2^31-1";
  last.mediaType = 0x10;
  PutHeader(edgeFd, 0x7FFFFFFF, Serialize(last));
  close(edgeFd);
  ASSERT_TRUE(reader.Open(edgePath.c_str()));
  EXPECT_EQ(reader.GetImageCount(), 2);
  ASSERT_TRUE(reader.SelectImage(1));
  EXPECT_STREQ(reader.GetDiskName(), "AT 2^31-1");
  EXPECT_EQ(reader.GetMediaType(), 0x10);
  EXPECT_EQ(reader.GetImageOffset(1), 0x7FFFFFFF);
}
#endif

TEST(HostileImage, TruncatedAtEveryByteOfTheHeaderAndTheFirstRecord) {
  TempDir dir;
  DiskImage disk;
  disk.tracks[0] = {PatternSector(0, 0, 1, 1), PatternSector(0, 0, 2, 1)};
  const Bytes whole = Serialize(disk);
  const std::size_t dataStart = kImageHeaderSize + kSectorHeaderSize;
  const Bytes data = SectorPattern(0, 0, 1, 256);
  D88Reader reader;
  for (std::size_t length = 0; length <= dataStart + 256; ++length) {
    SCOPED_TRACE(testing::Message() << "file of " << length << " bytes");
    const std::string path = dir.File("cut.d88");
    ASSERT_TRUE(WriteFile(path, Bytes(whole.begin(), whole.begin() + static_cast<long>(length))));
    ASSERT_TRUE(reader.Open(path.c_str()));
    const bool hasImage = length >= static_cast<std::size_t>(kImageHeaderSize);
    ASSERT_EQ(reader.GetImageCount(), hasImage ? 1 : 0);
    ASSERT_EQ(reader.SelectImage(0), hasImage);

    // A header is read whole or not at all: one cut short finds nothing,
    // though the bytes it holds match (the data after it is absent either way).
    if (hasImage) {
      EXPECT_EQ(reader.FindSector(0, 0, 0, 1, 1).lookup,
                length >= dataStart ? SectorLookup::kFound : SectorLookup::kFileEnds);
    }
    // What arrived of sector 1's data counts; nothing when its header is cut.
    const std::size_t delivered = length > dataStart ? length - dataStart : 0;
    std::uint8_t sector[256];
    ASSERT_EQ(reader.ReadSector(0, 0, 0, 1, 1, sector, 256), static_cast<std::int32_t>(delivered));
    EXPECT_TRUE(std::equal(sector, sector + delivered, data.begin()));
    std::uint8_t run[512];
    ASSERT_EQ(reader.ReadSectors(0, 0, 0, 1, 1, run, 512), delivered == 256 ? 256 : 0);
    std::uint8_t ids[8];
    ASSERT_EQ(reader.ListSectorIds(0, ids, sizeof ids), length >= dataStart ? 4 : 0);
  }
}

TEST(HostileImage, CountsThatNeverEndATrackRunToTheEndOfTheFile) {
  // Every record claims 65,535 records: a lookup that misses reads every
  // record after its track's start and ends at the end of the file.
  DiskImage disk = StandardDisk(40, 2, 16, 1);
  disk.tracks[75].resize(3);
  for (auto& [track, records] : disk.tracks) {
    for (SectorRecord& s : records) s.count = 65535;
  }
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("disk.d88"), Serialize(disk)));
  D88Reader reader;
  ASSERT_TRUE(reader.Open(dir.File("disk.d88").c_str()));
  ASSERT_TRUE(reader.SelectImage(0));
  std::uint8_t sector[256];
  EXPECT_EQ(reader.ReadSector(0, 39, 1, 16, 1, sector, 256), 256) << "found from track 0 on";
  EXPECT_EQ(reader.ReadSector(0, 40, 0, 1, 1, sector, 256), 0);
  static std::uint8_t ids[65535 * 4];
  EXPECT_EQ(reader.ListSectorIds(0, ids, sizeof ids), (80 * 16 - 13) * 4);

  // The cutter gets the same files as from a sound disk, but MUS03, which
  // breaks off after its three sectors.
  const RunResult run = RunProgram(D88CUT_PATH, {dir.File("disk.d88")}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  Bytes mus03;
  ASSERT_TRUE(ReadFileBytes(dir.File("MUS03"), mus03));
  ASSERT_EQ(mus03.size(), 2048u);
  Bytes want = RunPattern({{37, 1, 1, 3}});
  want.resize(2048, 0);
  EXPECT_TRUE(mus03 == want);
  Bytes mus05;
  ASSERT_TRUE(ReadFileBytes(dir.File("MUS05"), mus05));
  EXPECT_EQ(mus05.size(), 3072u);
}

// A track whose records all claim 0 sectors never ends by its counts: the
// listing shows as many IDs as a count could claim, 65,535, and no more.
TEST(HostileImage, ACountOfZeroListsAsManyIdsAsACountCanClaim) {
  DiskImage disk;
  disk.name = "ZERO";
  std::string line = "  track 0:";
  for (int i = 0; i < 70000; ++i) {
    SectorRecord s = Sector((i >> 8) & 0xFF, i >> 16, i & 0xFF, 1, {});
    s.count = 0;
    disk.tracks[0].push_back(s);
    if (i < 65535) {
      line +=
          " " + std::to_string(s.c) + "/" + std::to_string(s.h) + "/" + std::to_string(s.r) + "/1";
    }
  }
  TempDir dir;
  const RunResult run = RunOnImage(D88LIST_PATH, Serialize(disk), {"IMAGE"}, dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out == Lines("images: 1\nimage 0: \"ZERO\" media 0x00\n" + line +
                               " (listing stopped after 65535 records)\n"))
      << std::count(run.out.begin(), run.out.end(), '/') / 3 << " IDs listed";
}

// A track table can point two cuts at one place. Here DRIVER's track starts
// inside the data of SUBMUS's last sector, where a header for DRIVER's first
// sector is planted: the two files' patches that share bytes are the last
// two by offset, and d88put must refuse both, naming them.
TEST(HostileImage, FilesThatShareSubmusLastSectorAreNotPut) {
  Bytes image = Serialize(StandardDisk(40, 2, 16, 1));
  const std::uint32_t lastData =
      ReadLe32(image.data() + 0x20 + 4 * 17) + 15 * (16 + 256) + 16;  // SUBMUS's R16
  const std::uint8_t header[16] = {2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  std::copy(header, header + 16, image.begin() + lastData);
  PutLe32(image, 0x20 + 4 * 5, lastData);
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("disk.d88"), image));
  ASSERT_TRUE(WriteFile(dir.File("SUBMUS"), Bytes(4096, 0x53)));
  ASSERT_TRUE(WriteFile(dir.File("DRIVER"), Bytes(256, 0x44)));

  const RunResult run = RunProgram(D88PUT_PATH, {dir.File("disk.d88")}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  char at[32];
  std::snprintf(at, sizeof at, "0x%X", static_cast<unsigned>(lastData + 16));
  EXPECT_EQ(run.err, Lines(std::string("d88put: SUBMUS and DRIVER would both write the bytes at ") +
                           at + ", and they differ there\nd88put: nothing was written; " +
                           dir.File("disk.d88") + " is unchanged\n"));
  Bytes after;
  ASSERT_TRUE(ReadFileBytes(dir.File("disk.d88"), after));
  EXPECT_TRUE(after == image) << "the image changed";
}

}  // namespace
