#include "diskimage/d88_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "tests/test_support.h"
#include "tool/d88list/track_model.h"

#ifdef __linux__
#include <dirent.h>
#endif

namespace {

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

  std::string Write(const Bytes& bytes, const std::string& name = "disk.d88") {
    const std::string path = dir.File(name);
    EXPECT_TRUE(WriteFile(path, bytes));
    return path;
  }

  // Opens `bytes` as a file and selects image 0.
  void OpenAndSelect(const Bytes& bytes) {
    ASSERT_TRUE(reader.Open(Write(bytes).c_str()));
    ASSERT_TRUE(reader.SelectImage(0));
  }

  // ReadSector into a buffer of exactly `limit` bytes; the bytes it counted.
  Bytes ReadOne(int track, int c, int h, int r, int n, int limit) {
    Bytes out(static_cast<std::size_t>(limit > 0 ? limit : 0));
    const std::int32_t got = reader.ReadSector(track, c, h, r, n, out.data(), limit);
    EXPECT_GE(got, 0);
    EXPECT_LE(got, limit < 0 ? 0 : limit);
    out.resize(static_cast<std::size_t>(got < 0 ? 0 : got));
    return out;
  }

  TempDir dir;
  D88Reader reader;
};

// How many images SelectImage accepts, asked of every index around the cap.
int SelectableImages(D88Reader& reader) {
  int count = 0;
  for (int i = -1; i <= kMaxImages + 1; ++i) {
    if (reader.SelectImage(i)) {
      EXPECT_EQ(i, count) << "images must be selectable from 0 without gaps";
      ++count;
    }
  }
  return count;
}

TEST_F(ReaderTest, OpenFindsTheChainOfImages) {
  const Bytes one = Serialize(StandardDisk(1, 1, 1, 1));
  DiskImage sizeZero = StandardDisk(1, 1, 1, 1);
  sizeZero.diskSize = 0;
  DiskImage farNext = StandardDisk(1, 1, 1, 1);
  farNext.diskSize = 0x7FFFFFF0;  // the next header would lie far past the end
  DiskImage outOfReach = StandardDisk(1, 1, 1, 1);
  outOfReach.diskSize = 0x80000000u;
  const Bytes tooShort(kImageHeaderSize - 1, 0);

  const struct {
    const char* what;
    Bytes file;
    int images;
  } cases[] = {
      {"empty file", {}, 0},
      {"one byte short of a header", tooShort, 0},
      {"a bare header", Bytes(kImageHeaderSize, 0), 64},  // its disk size is 0
      {"one image", one, 1},
      {"three images", Concat({one, one, one}), 3},
      {"one image and a short tail", Concat({one, tooShort}), 1},
      {"disk size 0", Serialize(sizeZero), 64},
      {"65 images", Concat(std::vector<Bytes>(65, one)), 64},
      {"next image past the end", Serialize(farNext), 1},
      {"next image out of reach", Serialize(outOfReach), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(reader.Open(Write(c.file).c_str()));
    EXPECT_EQ(SelectableImages(reader), c.images);
  }
}

TEST_F(ReaderTest, SelectImageReadsThatImage) {
  // Three images told apart by their data: image k's sector holds C = k.
  std::vector<Bytes> images;
  for (int k = 0; k < 3; ++k) {
    DiskImage disk;
    disk.tracks[0] = {PatternSector(k, 0, 1, 1)};
    images.push_back(Serialize(disk));
  }
  ASSERT_TRUE(reader.Open(Write(Concat(images)).c_str()));
  std::uint8_t ids[64];
  for (int k : {2, 0, 1}) {
    ASSERT_TRUE(reader.SelectImage(k));
    EXPECT_EQ(ReadOne(0, k, 0, 1, 1, 256), SectorPattern(k, 0, 1, 256));
    EXPECT_TRUE(ReadOne(0, (k + 1) % 3, 0, 1, 1, 256).empty());
    // Equal sizes: an offset taken from outside the track table would name
    // the next image's header, a readable place.
    for (int track : {-1, -2}) {
      SCOPED_TRACE(testing::Message() << "image " << k << " track " << track);
      EXPECT_EQ(reader.ListSectorIds(track, ids, sizeof ids), 0);
    }
  }
  // A failed selection leaves nothing readable, not the image before.
  EXPECT_FALSE(reader.SelectImage(3));
  EXPECT_TRUE(ReadOne(0, 1, 0, 1, 1, 256).empty());
  EXPECT_EQ(reader.ListSectorIds(0, ids, sizeof ids), 0);
  ASSERT_TRUE(reader.SelectImage(1));
  EXPECT_FALSE(reader.SelectImage(-1));
  EXPECT_TRUE(ReadOne(0, 1, 0, 1, 1, 256).empty());
}

TEST_F(ReaderTest, ClosedReaderSelectsAndReadsNothing) {
  EXPECT_FALSE(reader.SelectImage(0));
  EXPECT_TRUE(ReadOne(0, 0, 0, 1, 1, 256).empty());
  OpenAndSelect(Serialize(StandardDisk(1, 1, 16, 1)));
  ASSERT_EQ(ReadOne(0, 0, 0, 1, 1, 256).size(), 256u);
  EXPECT_TRUE(reader.Open(nullptr));
  EXPECT_TRUE(ReadOne(0, 0, 0, 1, 1, 256).empty());
  EXPECT_FALSE(reader.SelectImage(0));
  EXPECT_TRUE(reader.Open(nullptr));  // closing twice is harmless
}

// Closed, the reader has nothing selected: the size and the table read 0,
// though the name is kept.
TEST_F(ReaderTest, AClosedReaderShowsNoSizeOrTrackTable) {
  ByteFile closed;
  const struct {
    const char* what;
    std::function<bool(D88Reader&)> close;
  } cases[] = {
      {"Open(nullptr)", [](D88Reader& r) { return r.Open(nullptr); }},
      {"Close()", [](D88Reader& r) { return r.Close(); }},
      {"a failed Open(path)",
       [this](D88Reader& r) { return !r.Open(dir.File("missing.d88").c_str()); }},
      {"a failed Open(file)", [&closed](D88Reader& r) { return !r.Open(closed); }},
  };
  DiskImage disk = StandardDisk(2, 2, 16, 1);
  disk.name = "KEPT";
  const std::string path = Write(Serialize(disk));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(reader.Open(path.c_str()));
    ASSERT_TRUE(reader.SelectImage(0));
    ASSERT_NE(reader.GetDiskSize(), 0);
    ASSERT_NE(reader.GetTrackOffset(3), 0);
    ASSERT_TRUE(c.close(reader));
    EXPECT_EQ(reader.GetDiskSize(), 0);
    for (int t = 0; t < kTrackSlots; ++t) EXPECT_EQ(reader.GetTrackOffset(t), 0) << "track " << t;
    EXPECT_EQ(reader.GetMediaType(), -1);
    EXPECT_EQ(reader.GetSelectedImage(), -1);
    EXPECT_STREQ(reader.GetDiskName(), "KEPT");
  }
}

TEST_F(ReaderTest, ReopenForgetsTheEarlierFileAndSelection) {
  // Both files have the same layout, so a selection left over from the first
  // would find sectors in the second.
  const std::string first = Write(Serialize(StandardDisk(2, 2, 16, 1)), "first.d88");
  DiskImage other = StandardDisk(2, 2, 16, 1);
  other.tracks[0][0].data.assign(256, 0xAB);
  const std::string second = Write(Serialize(other), "second.d88");

  // Nor may the first file's table show through the getters.
  const auto expectNothingSelected = [this] {
    for (int t = 0; t < kTrackSlots; ++t) {
      SCOPED_TRACE(testing::Message() << "track " << t);
      EXPECT_EQ(reader.GetTrackOffset(t), 0);
    }
    EXPECT_EQ(reader.GetDiskSize(), 0);
    EXPECT_EQ(reader.GetMediaType(), -1);
    EXPECT_EQ(reader.GetWriteProtect(), -1);
    EXPECT_STREQ(reader.GetDiskName(), "");
  };

  ASSERT_TRUE(reader.Open(first.c_str()));
  ASSERT_TRUE(reader.SelectImage(0));
  ASSERT_NE(reader.GetTrackOffset(3), 0);
  ASSERT_NE(reader.GetDiskSize(), 0);
  ASSERT_TRUE(reader.Open(second.c_str()));
  EXPECT_TRUE(ReadOne(0, 0, 0, 1, 1, 256).empty()) << "nothing is selected after a reopen";
  expectNothingSelected();
  ASSERT_TRUE(reader.SelectImage(0));
  EXPECT_EQ(ReadOne(0, 0, 0, 1, 1, 256), Bytes(256, 0xAB));

  // A failed reopen leaves the reader closed.
  EXPECT_FALSE(reader.Open(dir.File("missing.d88").c_str()));
  EXPECT_TRUE(ReadOne(0, 0, 0, 1, 1, 256).empty());
  EXPECT_FALSE(reader.SelectImage(0));

  // Closing, then opening: the old selection is gone as well.
  ASSERT_TRUE(reader.Open(first.c_str()));
  ASSERT_TRUE(reader.SelectImage(0));
  ASSERT_TRUE(reader.Open(nullptr));
  ASSERT_TRUE(reader.Open(second.c_str()));
  EXPECT_TRUE(ReadOne(0, 0, 0, 1, 1, 256).empty());
  expectNothingSelected();
}

TEST_F(ReaderTest, AFailedOpenLeavesTheReasonInErrno) {
  // A directory is refused by the reader itself where the system opens
  // it: a caller still gets a reason.
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("folder")));
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {dir.File("missing.d88"), ENOENT},
#ifndef _WIN32
      // Windows refuses the open of a directory itself, with EACCES.
      {dir.File("folder"), EISDIR},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    errno = 0;
    EXPECT_FALSE(reader.Open(c.path.c_str()));
    EXPECT_EQ(errno, c.error) << std::strerror(errno);
    EXPECT_FALSE(reader.IsOpen());
  }
}

#ifdef __linux__
int OpenDescriptors() {
  int count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++count;
    closedir(d);
  }
  return count;
}

TEST_F(ReaderTest, ReopeningLeaksNoFileHandle) {
  const std::string path = Write(Serialize(StandardDisk(1, 1, 1, 1)));
  ASSERT_TRUE(reader.Open(path.c_str()));
  const int before = OpenDescriptors();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(reader.Open(path.c_str()));
  EXPECT_EQ(OpenDescriptors(), before);
  ASSERT_TRUE(reader.Open(nullptr));
  EXPECT_EQ(OpenDescriptors(), before - 1);
}
#endif

TEST_F(ReaderTest, ReadSectorFindsRecordsByTheirStoredId) {
  DiskImage disk;
  disk.tracks[0] = StandardTrack(0, 0, 16, 1);
  disk.tracks[1] = StandardTrack(0, 1, 16, 1, true);
  // Odd sizes: a short record, an empty one, then an ordinary one.
  disk.tracks[2] = {Sector(1, 0, 1, 1, SectorPattern(1, 0, 1, 100)), Sector(1, 0, 2, 1, {}),
                    PatternSector(1, 0, 3, 1)};
  // Duplicate IDs: the first stored one wins.
  disk.tracks[3] = {Sector(1, 1, 1, 1, Bytes(256, 0x11)), Sector(1, 1, 1, 1, Bytes(256, 0x22))};
  // A first record with count 0 hides the whole track.
  disk.tracks[4] = StandardTrack(2, 0, 4, 1);
  disk.tracks[4][0].count = 0;
  // IDs that disagree with the slot, and N with a data size that is not 128 << N.
  disk.tracks[5] = {Sector(9, 9, 1, 2, SectorPattern(9, 9, 1, 300)),
                    Sector(255, 255, 255, 255, Bytes(16, 0xFF))};
  // A record with more data than it declares is skipped by its declared size.
  disk.tracks[6] = StandardTrack(3, 0, 2, 1);
  disk.tracks[6][0].data.resize(0);
  disk.tracks[6][0].dataSize = 0;
  disk.offsetEntries[9] = 0x80000010u;              // 2^31 or more: out of reach
  disk.tracks[163] = {PatternSector(81, 1, 1, 1)};  // the last slot
  OpenAndSelect(Serialize(disk));

  const struct {
    int track, c, h, r, n, limit;
    Bytes want;
  } cases[] = {
      {0, 0, 0, 1, 1, 256, SectorPattern(0, 0, 1, 256)},
      {0, 0, 0, 16, 1, 256, SectorPattern(0, 0, 16, 256)},
      {0, 0, 0, 9, 1, 100, SectorPattern(0, 0, 9, 100)},   // limit below the data size
      {0, 0, 0, 9, 1, 1000, SectorPattern(0, 0, 9, 256)},  // limit above it
      {0, 0, 0, 9, 1, 0, {}},
      {0, 0, 0, 9, 1, -1, {}},
      {0, 0, 0, 17, 1, 256, {}},
      {0, 0, 0, 1, 2, 256, {}},    // N must match too
      {0, 0, 1, 1, 1, 256, {}},    // and H
      {0, 256, 0, 1, 1, 256, {}},  // 256 is not 0: arguments outside 0-255 never match
      {0, 0, 0, 257, 1, 256, {}},
      {0, 0, 0, -255, 1, 256, {}},
      {1, 0, 1, 16, 1, 256, SectorPattern(0, 1, 16, 256)},  // shuffled order
      {1, 0, 1, 2, 1, 256, SectorPattern(0, 1, 2, 256)},
      {1, 0, 0, 1, 1, 256, {}},  // track 0's ID is not in track 1
      {2, 1, 0, 1, 1, 256, SectorPattern(1, 0, 1, 100)},
      {2, 1, 0, 2, 1, 256, {}},
      {2, 1, 0, 3, 1, 256, SectorPattern(1, 0, 3, 256)},
      {3, 1, 1, 1, 1, 256, Bytes(256, 0x11)},
      {4, 2, 0, 1, 1, 256, {}},
      {4, 2, 0, 3, 1, 256, {}},
      {5, 9, 9, 1, 2, 512, SectorPattern(9, 9, 1, 300)},
      {5, 255, 255, 255, 255, 512, Bytes(16, 0xFF)},
      {6, 3, 0, 2, 1, 256, SectorPattern(3, 0, 2, 256)},
      {7, 0, 0, 1, 1, 256, {}},  // absent track
      {9, 0, 0, 1, 1, 256, {}},
      {163, 81, 1, 1, 1, 256, SectorPattern(81, 1, 1, 256)},
      {-1, 0, 0, 1, 1, 256, {}},
      {164, 0, 0, 1, 1, 256, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "track " << c.track << " ID " << c.c << "/" << c.h << "/"
                                    << c.r << "/" << c.n << " limit " << c.limit);
    EXPECT_EQ(ReadOne(c.track, c.c, c.h, c.r, c.n, c.limit), c.want);
  }
}

TEST_F(ReaderTest, FindSectorTellsWhereTheDataLiesOrWhyNot) {
  DiskImage disk;
  disk.tracks[0] = {PatternSector(0, 0, 1, 1), Sector(0, 0, 3, 1, SectorPattern(0, 0, 3, 100)),
                    PatternSector(0, 0, 2, 1)};
  disk.tracks[1] = StandardTrack(0, 1, 3, 1);
  disk.tracks[1][1].count = 0;
  disk.offsetEntries[3] = 0x7FFFFFF0u;
  disk.tracks[4] = StandardTrack(2, 0, 2, 1);  // stored last: the file ends inside it
  Bytes file = Serialize(disk);
  file.resize(file.size() - 256 - 8);
  OpenAndSelect(file);
  const std::int64_t track0 = kImageHeaderSize;

  const struct {
    int track, c, h, r;
    SectorLookup lookup;
    int record;
    std::int64_t dataOffset;
    int dataSize;
  } cases[] = {
      {0, 0, 0, 1, SectorLookup::kFound, 0, track0 + 16, 256},
      {0, 0, 0, 3, SectorLookup::kFound, 1, track0 + 16 + 256 + 16, 100},
      {0, 0, 0, 2, SectorLookup::kFound, 2, track0 + 2 * 16 + 256 + 100 + 16, 256},
      {0, 0, 0, 4, SectorLookup::kNotOnTrack, 2, 0, 0},
      {1, 0, 1, 1, SectorLookup::kFound, 0, -1, 256},
      {1, 0, 1, 3, SectorLookup::kCountZero, 1, 0, 0},
      {2, 1, 0, 1, SectorLookup::kTrackAbsent, 0, 0, 0},
      {3, 1, 1, 1, SectorLookup::kTrackOutside, 0, 0, 0},
      {4, 2, 0, 2, SectorLookup::kFileEnds, 1, 0, 0},
      {164, 0, 0, 1, SectorLookup::kNoTrack, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "track " << c.track << " R " << c.r);
    const SectorPlace place = reader.FindSector(c.track, c.c, c.h, c.r, 1);
    EXPECT_EQ(place.lookup, c.lookup);
    EXPECT_EQ(place.record, c.record);
    if (c.lookup != SectorLookup::kFound) continue;
    EXPECT_EQ(place.dataSize, c.dataSize);
    if (c.dataOffset < 0) continue;
    EXPECT_EQ(place.dataOffset, c.dataOffset);
    ASSERT_GE(place.dataOffset + c.dataSize, 0);
    ASSERT_LE(static_cast<std::size_t>(place.dataOffset + c.dataSize), file.size());
    EXPECT_EQ(Bytes(file.begin() + place.dataOffset, file.begin() + place.dataOffset + c.dataSize),
              SectorPattern(c.c, c.h, c.r, static_cast<std::size_t>(c.dataSize)));
  }

  // A run tells the sector it stopped at and what it got of it.
  RunEnd end;
  Bytes out(768, 0);
  EXPECT_EQ(reader.ReadRun(0, 0, 0, 1, 1, out.data(), 768, end), 512);
  EXPECT_EQ(end.r, 3);
  EXPECT_EQ(end.place.lookup, SectorLookup::kFound);
  EXPECT_EQ(end.place.dataSize, 100);
  EXPECT_EQ(end.delivered, 100);
  // A whole run ends at the last sector it read.
  EXPECT_EQ(reader.ReadRun(0, 0, 0, 1, 1, out.data(), 512, end), 512);
  EXPECT_EQ(end.r, 2);
  EXPECT_EQ(end.delivered, 256);
  EXPECT_EQ(reader.ReadRun(0, 0, 0, 1, 24, out.data(), 256, end), 0);
  EXPECT_EQ(end.place.lookup, SectorLookup::kRefused);

  // A closed reader has no track to look in, whether new or closed after a
  // selection whose table would still name track 0.
  D88Reader fresh;
  ASSERT_TRUE(reader.Open(nullptr));
  for (D88Reader* closed : {&fresh, &reader}) {
    const SectorPlace place = closed->FindSector(0, 0, 0, 1, 1);
    EXPECT_EQ(place.lookup, SectorLookup::kNoTrack);
    EXPECT_EQ(place.record, 0);
  }
}

TEST_F(ReaderTest, TrackOffsetsAreBoundedByTheDiskSize) {
  DiskImage disk = StandardDisk(1, 2, 1, 1);
  const Bytes plain = Serialize(disk);
  const std::uint32_t track1 = ReadLe32(plain.data() + kHeaderTrackTableOffset + 4);

  const struct {
    std::int64_t diskSize;
    bool track0, track1;
  } cases[] = {
      {track1, true, true},  // an offset equal to the disk size is accepted
      {track1 - 1, true, false},   {0, false, false},
      {0x80000000u, false, false},  // a size of 2^31 or more reaches nothing
      {0xFFFFFFFFu, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "disk size " << c.diskSize);
    disk.diskSize = c.diskSize;
    OpenAndSelect(Serialize(disk));
    EXPECT_EQ(ReadOne(0, 0, 0, 1, 1, 256).size(), c.track0 ? 256u : 0u);
    EXPECT_EQ(ReadOne(1, 0, 1, 1, 1, 256).size(), c.track1 ? 256u : 0u);
  }
}

TEST_F(ReaderTest, ScanRunsOnWhenTheCountsDisagree) {
  // Track 0's second record claims a count of 1, so the equality test never
  // ends the scan there and it reads on into track 1's records.
  DiskImage disk;
  disk.tracks[0] = StandardTrack(0, 0, 2, 1);
  disk.tracks[0][1].count = 1;
  disk.tracks[1] = StandardTrack(0, 1, 16, 1);
  OpenAndSelect(Serialize(disk));
  EXPECT_EQ(ReadOne(0, 0, 1, 5, 1, 256), SectorPattern(0, 1, 5, 256));
  // The scan ends at the record where i = count - 1: track 1's 14th record.
  EXPECT_EQ(ReadOne(0, 0, 1, 14, 1, 256), SectorPattern(0, 1, 14, 256));
  EXPECT_TRUE(ReadOne(0, 0, 1, 15, 1, 256).empty());
}

// The asks of `tracks` for R 1 to `sectors`, each with the ID a track of its
// index carries (C = track / 2, H = track % 2).
std::vector<SectorAsk> AsksOf(std::initializer_list<int> tracks, int sectors) {
  std::vector<SectorAsk> asks;
  for (const int track : tracks) {
    for (int r = 1; r <= sectors; ++r) asks.push_back({track, track / 2, track % 2, r, 1});
  }
  return asks;
}

TEST_F(ReaderTest, AskedSectorsAreFoundAsTheirOwnWalkFindsThem) {
  // One walk of the records where tracks start answers every sector asked of
  // them, and counts them: each lookup gives what a reader that was asked
  // nothing gives, its own walk from the track's first record.
  DiskImage shared = StandardDisk(3, 2, 16, 1, true);
  shared.offsetEntries[1] = shared.offsetEntries[2] = kImageHeaderSize;  // track 0's start
  shared.tracks[3][5] = PatternSector(1, 1, 3, 1);                       // R 3 twice
  shared.tracks[3][9] = Sector(1, 1, 3, 1, SectorPattern(9, 9, 9, 200));
  DiskImage counted = StandardDisk(2, 2, 16, 1);
  counted.tracks[0][6].count = 7;  // ends the walk at its seventh record
  counted.tracks[1][4].count = 0;  // ends a lookup there, not the listing
  counted.tracks[2][3].count = 1;  // runs on into track 3
  Bytes shortFile = Serialize(StandardDisk(2, 2, 16, 1));
  shortFile.resize(shortFile.size() - 3 * 272 - 8);  // track 3 ends inside a header
  DiskImage farData = StandardDisk(1, 2, 16, 1);
  farData.offsetEntries[1] = 0x7FFFFFF0u;
  std::vector<SectorAsk> many = AsksOf({0, 1, 2, 3, 4, 5}, 16);
  for (int i = 0; many.size() < D88Reader::kMaxAskedSectors + 100; ++i)
    many.push_back({i % kTrackSlots, 200, 0, i / kTrackSlots, 1});
  many.insert(many.begin() + 40, {5, 2, 1, 9, 1});  // asked again: kept once
  std::vector<SectorAsk> reversed = AsksOf({0, 1, 2, 3}, 17);
  std::reverse(reversed.begin(), reversed.end());

  const struct {
    const char* what;
    Bytes file;
    std::vector<SectorAsk> asks;
    std::vector<std::int32_t> images;  // selected in turn, each image's asks looked up
  } cases[] = {
      {"tracks sharing a start, a duplicate ID",
       Serialize(shared),
       AsksOf({0, 1, 2, 3, 4}, 17),
       {0}},
      {"the same, asked and looked up in the other order", Serialize(shared), reversed, {0}},
      {"a walk ended by counts, a count of 0, counts that disagree",
       Serialize(counted),
       AsksOf({0, 1, 2, 3}, 16),
       {0}},
      {"a file that ends inside a header", shortFile, AsksOf({0, 1, 2, 3}, 16), {0}},
      {"an offset out of reach, absent tracks", Serialize(farData), AsksOf({0, 1, 2, 7}, 16), {0}},
      {"more asked than are kept", Serialize(StandardDisk(3, 2, 16, 1, true)), many, {0}},
      {"two images, selected in turn",
       Concat({Serialize(shared), Serialize(counted)}),
       AsksOf({0, 1, 2, 3}, 16),
       {0, 1, 0, 1}},
  };
  static D88Reader plain;  // too large for a stack
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write(c.file);
    ASSERT_TRUE(plain.Open(path.c_str()));
    ASSERT_TRUE(reader.Open(path.c_str()));
    reader.AskSectors(c.asks.data(), static_cast<std::int32_t>(c.asks.size()));
    for (const std::int32_t image : c.images) {
      ASSERT_TRUE(plain.SelectImage(image));
      ASSERT_TRUE(reader.SelectImage(image));
      // Every ask, then each again, and the IDs asked looked up on another
      // track: answered from the walk, or by a walk of their own.
      for (int round = 0; round < 3; ++round) {
        for (const SectorAsk& ask : c.asks) {
          const std::int32_t track = round == 2 ? (ask.track + 1) % kTrackSlots : ask.track;
          SCOPED_TRACE(testing::Message() << "image " << image << " track " << track << " ID "
                                          << ask.c << "/" << ask.h << "/" << ask.r);
          const SectorPlace want = plain.FindSector(track, ask.c, ask.h, ask.r, ask.n);
          const SectorPlace got = reader.FindSector(track, ask.c, ask.h, ask.r, ask.n);
          ASSERT_EQ(got.lookup, want.lookup);
          ASSERT_EQ(got.record, want.record);
          ASSERT_EQ(got.dataOffset, want.dataOffset);
          ASSERT_EQ(got.dataSize, want.dataSize);
          std::uint8_t wantBytes[512], gotBytes[512];
          const std::int32_t wanted =
              plain.ReadSector(track, ask.c, ask.h, ask.r, ask.n, wantBytes, sizeof wantBytes);
          ASSERT_EQ(reader.ReadSector(track, ask.c, ask.h, ask.r, ask.n, gotBytes, sizeof gotBytes),
                    wanted);
          ASSERT_EQ(std::memcmp(gotBytes, wantBytes, static_cast<std::size_t>(wanted)), 0);
        }
      }
      for (std::int32_t track = 0; track < 8; ++track) {
        SectorLookup wantEnd = SectorLookup::kFound, gotEnd = SectorLookup::kFound;
        EXPECT_EQ(reader.CountRecords(track, &gotEnd), plain.CountRecords(track, &wantEnd))
            << "track " << track;
        EXPECT_EQ(gotEnd, wantEnd) << "track " << track;
      }
    }
  }
  plain.Close();
}

TEST(TrackModelTest, ATrackThatStartsWhereTheLastDidTakesItsWalk) {
  // Tracks 0, 2 and 4 start at one place, a run of more records than are
  // listed; track 1 elsewhere. Walked in turn into one model, counted or
  // not, each is what a model that held nothing before gives.
  DiskImage disk = StandardDisk(3, 2, 16, 1);
  disk.tracks[0].clear();
  for (int i = 0; i < kMaxListedRecords + 40; ++i) {
    disk.tracks[0].push_back(Sector(0, 0, i % 200, 1, {}));
    disk.tracks[0].back().count = i == 0 ? 2 : 1;  // no record ends the walk
  }
  disk.offsetEntries[2] = disk.offsetEntries[4] = kImageHeaderSize;
  TempDir dir;
  const std::string path = dir.File("disk.d88");
  ASSERT_TRUE(WriteFile(path, Serialize(disk)));
  static D88Reader reader;
  static TrackModel held, fresh;
  ASSERT_TRUE(reader.Open(path.c_str()));
  ASSERT_TRUE(reader.SelectImage(0));
  held.Forget();
  const std::pair<int, bool> walks[] = {{0, false}, {2, true},  {2, false}, {1, true},
                                        {4, true},  {0, false}, {4, false}, {5, true}};
  for (const auto& [track, counted] : walks) {
    SCOPED_TRACE(testing::Message() << "track " << track << (counted ? ", counted" : ""));
    WalkTrack(reader, track, counted, held);
    fresh.Forget();
    WalkTrack(reader, track, counted, fresh);
    EXPECT_EQ(held.track, track);
    EXPECT_EQ(held.end, fresh.end);
    EXPECT_EQ(held.listed, fresh.listed);
    EXPECT_EQ(held.count, fresh.count);
    bool same = true;
    for (std::int32_t i = 0; i < fresh.listed && same; ++i) {
      const StoredRecord& a = held.records[i];
      const StoredRecord& b = fresh.records[i];
      same = a.c == b.c && a.h == b.h && a.r == b.r && a.n == b.n &&
             a.sectorCount == b.sectorCount && a.dataSize == b.dataSize &&
             a.dataOffset == b.dataOffset;
    }
    EXPECT_TRUE(same) << "the records differ";
  }
  EXPECT_EQ(held.count, 16);
  reader.Close();
}

TEST_F(ReaderTest, FileEndingInsideASectorCountsOnlyWhatArrived) {
  DiskImage disk;
  disk.tracks[0] = StandardTrack(0, 0, 2, 1);
  Bytes file = Serialize(disk);
  file.resize(file.size() - 156);  // R2 keeps 100 of its 256 bytes
  OpenAndSelect(file);
  EXPECT_EQ(ReadOne(0, 0, 0, 2, 1, 256), SectorPattern(0, 0, 2, 100));
  // A file cut inside the next header finds nothing more.
  file.resize(file.size() - 100 - 8);
  OpenAndSelect(file);
  EXPECT_TRUE(ReadOne(0, 0, 0, 2, 1, 256).empty());
  EXPECT_EQ(ReadOne(0, 0, 0, 1, 1, 256).size(), 256u);
}

TEST_F(ReaderTest, ReadSectorsStepsThroughSectorsHeadsAndCylinders) {
  DiskImage disk = StandardDisk(3, 2, 16, 1, true);
  disk.tracks[5] = StandardTrack(2, 1, 3, 1);  // breaks off after R3
  disk.tracks[5][2].data.resize(100);          // and R3 is short
  // The largest size code a run takes, and the first it refuses.
  disk.tracks[6] = {Sector(3, 0, 1, 23, SectorPattern(3, 0, 1, 300)),
                    Sector(3, 0, 2, 24, SectorPattern(3, 0, 2, 300))};
  // Numbers above the range: a run that starts there stays on its track.
  disk.tracks[7] = StandardTrack(3, 1, 18, 1);
  disk.tracks[8] = StandardTrack(4, 0, 16, 1);
  OpenAndSelect(Serialize(disk));

  const struct {
    const char* what;
    int track, c, h, r, n, total, want;
    Bytes bytes;
  } cases[] = {
      {"63 sectors across four tracks", 0, 0, 0, 2, 1, 16128, 16128,
       RunPattern({{0, 0, 2, 16}, {0, 1, 1, 16}, {1, 0, 1, 16}, {1, 1, 1, 16}})},
      {"total not a multiple of the sector size", 0, 0, 0, 16, 1, 300, 300,
       [] {
         Bytes b = RunPattern({{0, 0, 16, 16}, {0, 1, 1, 1}});
         b.resize(300);
         return b;
       }()},
      {"one track", 3, 1, 1, 1, 1, 4096, 4096, RunPattern({{1, 1, 1, 16}})},
      {"first sector missing", 0, 0, 0, 17, 1, 4096, 0, {}},
      {"breaks off at a short sector", 5, 2, 1, 1, 1, 4096, 512, RunPattern({{2, 1, 1, 2}})},
      {"carries on into the next track, then breaks off", 4, 2, 0, 16, 1, 4096, 768,
       RunPattern({{2, 0, 16, 16}, {2, 1, 1, 2}})},
      {"sector size code out of range", 0, 0, 0, 1, 24, 4096, 0, {}},
      {"size code 23", 6, 3, 0, 1, 23, 256, 256, SectorPattern(3, 0, 1, 256)},
      {"size code 24", 6, 3, 0, 2, 24, 256, 0, {}},
      {"starts above the sector range", 7, 3, 1, 17, 1, 768, 512, RunPattern({{3, 1, 17, 18}})},
      {"negative size code", 0, 0, 0, 1, -1, 4096, 0, {}},
      {"wrong size code", 0, 0, 0, 1, 0, 4096, 0, {}},
      {"nothing asked", 0, 0, 0, 1, 1, 0, 0, {}},
      {"negative total", 0, 0, 0, 1, 1, -256, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out(static_cast<std::size_t>(c.total > 0 ? c.total : 0), 0);
    const std::int32_t got = reader.ReadSectors(c.track, c.c, c.h, c.r, c.n, out.data(), c.total);
    ASSERT_EQ(got, c.want);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + got), c.bytes);
  }
  // The short sector's bytes are copied, though not counted.
  Bytes out(4096, 0);
  ASSERT_EQ(reader.ReadSectors(5, 2, 1, 1, 1, out.data(), 4096), 512);
  EXPECT_EQ(Bytes(out.begin() + 512, out.begin() + 612), SectorPattern(2, 1, 3, 100));
  EXPECT_EQ(out[612], 0);
}

TEST_F(ReaderTest, TracksStoredOutOfOrderAcrossManyBuffersReadWhole) {
  // Track 0 starts at 0x20000, one buffer length in, and the other tracks
  // lie in a jumbled order with gaps, over eight buffer lengths: every read
  // jumps back and forth, starting right after Open has walked to the end
  // of the file.
  DiskImage disk = StandardDisk(40, 2, 16, 1, true);
  for (int k = 0; k < 40; ++k) {
    disk.storeOrder.push_back(k);
    disk.storeOrder.push_back(79 - k);
  }
  disk.gapBefore[0] = 0x20000 - kImageHeaderSize;
  for (int track = 1; track < 80; ++track) disk.gapBefore[track] = 8 * 1024;
  const Bytes file = Serialize(disk);
  ASSERT_EQ(ReadLe32(file.data() + kHeaderTrackTableOffset), 0x20000u);
  ASSERT_GT(file.size(), 8u * ByteFile::kBufferSize);
  OpenAndSelect(file);

  for (int track = 0; track < 80; ++track) {
    SCOPED_TRACE(testing::Message() << "track " << track);
    const int c = track / 2, h = track % 2;
    Bytes out(4096, 0);
    ASSERT_EQ(reader.ReadSectors(track, c, h, 1, 1, out.data(), 4096), 4096);
    EXPECT_EQ(out, RunPattern({{c, h, 1, 16}}));
    std::uint8_t ids[17 * 4];
    ASSERT_EQ(reader.ListSectorIds(track, ids, sizeof ids), 16 * 4);
    EXPECT_EQ(ids[60], c);
    EXPECT_EQ(ids[61], h);
  }
}

TEST_F(ReaderTest, ReadSectorsFollowsTheSectorRangeAndAnyNonzeroHead) {
  DiskImage disk;
  // Sectors numbered 0-3, a head stored as 2, and an N of 0.
  for (int r = 0; r <= 3; ++r)
    disk.tracks[0].push_back(Sector(0, 2, r, 0, SectorPattern(0, 2, r, 128)));
  for (int r = 0; r <= 3; ++r)
    disk.tracks[1].push_back(Sector(1, 0, r, 0, SectorPattern(1, 0, r, 128)));
  // A track whose numbers start above the range's first.
  for (int r = 1; r <= 3; ++r)
    disk.tracks[2].push_back(Sector(1, 1, r, 0, SectorPattern(1, 1, r, 128)));
  OpenAndSelect(Serialize(disk));
  reader.SetSectorRange(0, 3);

  Bytes want;
  for (const auto& [c, h] : {std::pair{0, 2}, std::pair{1, 0}}) {
    for (int r = 0; r <= 3; ++r) {
      const Bytes s = SectorPattern(c, h, r, 128);
      want.insert(want.end(), s.begin(), s.end());
    }
  }
  Bytes out(12 * 128, 0);
  ASSERT_EQ(reader.ReadSectors(0, 0, 2, 0, 0, out.data(), 12 * 128), 8 * 128);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 8 * 128), want);
}

TEST_F(ReaderTest, TwoReadersKeepTheirOwnFiles) {
  DiskImage a = StandardDisk(2, 2, 16, 1);
  DiskImage b = StandardDisk(2, 2, 16, 1, true);
  for (auto& [track, records] : b.tracks) {
    for (SectorRecord& s : records) s.data.assign(256, static_cast<std::uint8_t>(track + s.r));
  }
  D88Reader other;
  ASSERT_TRUE(reader.Open(Write(Serialize(a), "a.d88").c_str()));
  ASSERT_TRUE(other.Open(Write(Serialize(b), "b.d88").c_str()));
  ASSERT_TRUE(reader.SelectImage(0));
  ASSERT_TRUE(other.SelectImage(0));
  for (int track = 0; track < 4; ++track) {
    for (int r = 16; r >= 1; --r) {
      std::uint8_t theirs[256];
      ASSERT_EQ(other.ReadSector(track, track / 2, track % 2, r, 1, theirs, 256), 256);
      EXPECT_EQ(Bytes(theirs, theirs + 256), Bytes(256, static_cast<std::uint8_t>(track + r)));
      EXPECT_EQ(ReadOne(track, track / 2, track % 2, r, 1, 256),
                SectorPattern(track / 2, track % 2, r, 256));
    }
  }
}

}  // namespace
