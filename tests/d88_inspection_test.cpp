// What the reader tells about a file and its tracks.
#include <gtest/gtest.h>

#include "diskimage/d88_reader.h"
#include "tests/test_support.h"

namespace {

class InspectionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

  std::string Write(const Bytes& bytes) {
    const std::string path = dir.File("disk.d88");
    EXPECT_TRUE(WriteFile(path, bytes));
    return path;
  }

  // The IDs ListSectorIds writes for `track` into exactly `capacity` bytes.
  std::vector<std::string> List(int track, int capacity) {
    Bytes out(static_cast<std::size_t>(capacity > 0 ? capacity : 0), 0xEE);
    const std::int32_t got = reader.ListSectorIds(track, out.data(), capacity);
    EXPECT_EQ(got % 4, 0);
    EXPECT_LE(got, capacity < 0 ? 0 : capacity);
    std::vector<std::string> ids;
    for (std::size_t i = 0; i + 4 <= static_cast<std::size_t>(got); i += 4) {
      ids.push_back(std::to_string(out[i]) + "/" + std::to_string(out[i + 1]) + "/" +
                    std::to_string(out[i + 2]) + "/" + std::to_string(out[i + 3]));
    }
    return ids;
  }

  TempDir dir;
  D88Reader reader;
};

std::vector<std::string> Ids(int c, int h, std::initializer_list<int> rs) {
  std::vector<std::string> ids;
  for (int r : rs)
    ids.push_back(std::to_string(c) + "/" + std::to_string(h) + "/" + std::to_string(r) + "/1");
  return ids;
}

TEST_F(InspectionTest, ImageCountNameAndMediaTypeFollowTheState) {
  EXPECT_EQ(reader.GetImageCount(), 0);
  EXPECT_STREQ(reader.GetDiskName(), "");
  EXPECT_EQ(reader.GetMediaType(), -1);

  DiskImage full = StandardDisk(1, 1, 1, 1);
  full.name = "SIXTEEN-LETTERS!";  // fills the field: no terminator on disk
  full.mediaType = 0x20;
  DiskImage zeroInside = StandardDisk(1, 1, 1, 1);
  zeroInside.name = std::string("ABC\0DEF", 7);
  zeroInside.mediaType = 0xFF;
  Bytes first = Serialize(full);
  first[0x10] = 'X';  // the byte after the 16-byte name field is not part of it
  ASSERT_TRUE(reader.Open(Write(Concat({first, Serialize(zeroInside)})).c_str()));
  EXPECT_EQ(reader.GetImageCount(), 2);
  EXPECT_EQ(reader.GetMediaType(), -1) << "nothing selected yet";

  ASSERT_TRUE(reader.SelectImage(0));
  EXPECT_STREQ(reader.GetDiskName(), "SIXTEEN-LETTERS!");
  EXPECT_EQ(reader.GetMediaType(), 0x20);
  ASSERT_TRUE(reader.SelectImage(1));
  EXPECT_STREQ(reader.GetDiskName(), "ABC");
  EXPECT_EQ(reader.GetMediaType(), 0xFF);

  ASSERT_NE(reader.GetTrackOffset(0), 0);
  ASSERT_FALSE(reader.SelectImage(2));
  EXPECT_STREQ(reader.GetDiskName(), "");
  EXPECT_EQ(reader.GetMediaType(), -1);
  EXPECT_EQ(reader.GetDiskSize(), 0);
  // Image 1's table is forgotten too: no read goes by it.
  for (int track = 0; track < kTrackSlots; ++track) {
    EXPECT_EQ(reader.GetTrackOffset(track), 0) << "track " << track;
  }

  ASSERT_TRUE(reader.SelectImage(0));
  ASSERT_TRUE(reader.Open(nullptr));
  EXPECT_EQ(reader.GetImageCount(), 0);
  EXPECT_EQ(reader.GetMediaType(), -1);
  EXPECT_STREQ(reader.GetDiskName(), "SIXTEEN-LETTERS!") << "closing keeps the name";
  // but not the size or the table, which describe no open file.
  EXPECT_EQ(reader.GetDiskSize(), 0);
  EXPECT_EQ(reader.GetTrackOffset(0), 0);
}

TEST_F(InspectionTest, ListsIdsInStoredOrderWhileWholeEntriesFit) {
  DiskImage disk;
  disk.tracks[0] = StandardTrack(0, 0, 16, 1, true);
  disk.tracks[2] = StandardTrack(1, 0, 2, 1);
  disk.offsetEntries[3] = 0x80000000u;
  disk.offsetEntries[4] = 0xFFFFFFFFu;
  disk.tracks[163] = StandardTrack(81, 1, 2, 1);
  // A track table read past its end would take this byte as an offset, and
  // one in the header at that.
  disk.mediaType = 0x20;
  ASSERT_TRUE(reader.Open(Write(Serialize(disk)).c_str()));
  EXPECT_TRUE(List(0, 64).empty()) << "nothing selected";
  ASSERT_TRUE(reader.SelectImage(0));

  const auto stored = Ids(0, 0, {1, 8, 15, 6, 13, 4, 11, 2, 9, 16, 7, 14, 5, 12, 3, 10});
  const auto first = [&](std::size_t n) {
    return std::vector<std::string>(stored.begin(), stored.begin() + static_cast<long>(n));
  };
  const struct {
    int track, capacity;
    std::vector<std::string> want;
  } cases[] = {
      {0, 64, stored},
      {0, 1000, stored},
      {0, 40, first(10)},
      {0, 43, first(10)},
      {0, 4, first(1)},
      {0, 3, {}},
      {0, 0, {}},
      {0, -4, {}},
      {2, 64, Ids(1, 0, {1, 2})},
      {1, 64, {}},  // absent
      {3, 64, {}},  // out of reach
      {4, 64, {}},  // out of reach, the highest value
      {163, 64, Ids(81, 1, {1, 2})},
      {-1, 64, {}},
      {164, 64, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "track " << c.track << " capacity " << c.capacity);
    EXPECT_EQ(List(c.track, c.capacity), c.want);
  }

  ASSERT_TRUE(reader.Open(nullptr));
  EXPECT_TRUE(List(0, 64).empty()) << "closed";
}

// The whole records walk as the IDs do, with each header byte as stored and
// the offset of each record's data in the file.
TEST_F(InspectionTest, ListsRecordsWholeAsStored) {
  DiskImage disk;
  disk.tracks[0] = StandardTrack(0, 0, 3, 1);
  disk.tracks[0][1].density = 0x40;
  disk.tracks[0][1].deleted = 0x10;
  disk.tracks[0][2].status = 0xB0;
  disk.tracks[0][2].data.resize(100);  // a data size that is not the nominal one
  disk.tracks[0][2].count = 7;         // counts may disagree; each is kept as stored
  disk.tracks[1] = StandardTrack(0, 1, 2, 1);
  const Bytes bytes = Serialize(disk);
  ASSERT_TRUE(reader.Open(Write(Concat({Serialize(StandardDisk(1, 1, 1, 1)), bytes})).c_str()));
  ASSERT_TRUE(reader.SelectImage(1));
  const std::int64_t base = reader.GetImageOffset(1);

  StoredRecord records[8];
  // Track 0 runs on while no record's index meets its own count: into track
  // 1's records and to the end of the file, as the ID listing does.
  const std::int32_t got = reader.ListRecords(0, records, 8);
  std::uint8_t ids[8 * 4];
  ASSERT_EQ(got * 4, reader.ListSectorIds(0, ids, sizeof ids));
  for (std::int32_t i = 0; i < got; ++i) {
    SCOPED_TRACE(i);
    const StoredRecord& record = records[i];
    const std::size_t header = static_cast<std::size_t>(record.dataOffset - base - 16);
    EXPECT_EQ(Bytes(ids + 4 * i, ids + 4 * i + 4), Bytes(&bytes[header], &bytes[header] + 4));
    EXPECT_EQ(record.sectorCount, bytes[header + 4] | bytes[header + 5] << 8);
    EXPECT_EQ(record.density, bytes[header + 6]);
    EXPECT_EQ(record.deleted, bytes[header + 7]);
    EXPECT_EQ(record.status, bytes[header + 8]);
    EXPECT_EQ(record.dataSize, bytes[header + 14] | bytes[header + 15] << 8);
  }
  ASSERT_EQ(got, 5);
  EXPECT_EQ(records[3].h, 1);
  EXPECT_EQ(records[3].dataOffset, base + reader.GetTrackOffset(1) + 16);
  EXPECT_EQ(records[0].dataOffset, base + reader.GetTrackOffset(0) + 16);
  EXPECT_EQ(records[1].dataOffset, records[0].dataOffset + 256 + 16);
  EXPECT_EQ(records[1].density, 0x40);
  EXPECT_EQ(records[1].deleted, 0x10);
  EXPECT_EQ(records[2].status, 0xB0);
  EXPECT_EQ(records[2].dataSize, 100);
  EXPECT_EQ(records[2].sectorCount, 7);

  EXPECT_EQ(reader.ListRecords(0, records, 2), 2);
  EXPECT_EQ(reader.ListRecords(0, records, 0), 0);
  EXPECT_EQ(reader.ListRecords(2, records, 8), 0) << "absent";
  EXPECT_EQ(reader.ListRecords(kTrackSlots, records, 8), 0);

  // The walk tells a track that fills `out` exactly from one that holds
  // more; the count goes to the walk's end whatever `out` would hold.
  const struct {
    std::int32_t capacity;
    SectorLookup end;
  } ends[] = {{5, SectorLookup::kFileEnds}, {4, SectorLookup::kFound}, {0, SectorLookup::kFound}};
  for (const auto& [capacity, want] : ends) {
    SCOPED_TRACE(capacity);
    SectorLookup end = SectorLookup::kNoTrack;
    EXPECT_EQ(reader.ListRecords(0, records, capacity, &end), capacity);
    EXPECT_EQ(end, want);
  }
  SectorLookup end = SectorLookup::kNoTrack;
  EXPECT_EQ(reader.CountRecords(0, &end), 5);
  EXPECT_EQ(end, SectorLookup::kFileEnds);
  EXPECT_EQ(reader.CountRecords(1, &end), 2);
  EXPECT_EQ(end, SectorLookup::kNotOnTrack);
  EXPECT_EQ(reader.CountRecords(2, &end), 0);
  EXPECT_EQ(end, SectorLookup::kTrackAbsent);

  // A record read back from where its data starts is the one listed.
  reader.ListRecords(0, records, 8);
  StoredRecord again{};
  ASSERT_TRUE(reader.ReadRecordAt(records[2].dataOffset, again));
  EXPECT_EQ(again.r, 3);
  EXPECT_EQ(again.status, 0xB0);
  EXPECT_EQ(again.sectorCount, 7);
  EXPECT_EQ(again.dataSize, 100);
  EXPECT_EQ(again.dataOffset, records[2].dataOffset);
  EXPECT_FALSE(reader.ReadRecordAt(kSectorHeaderSize - 1, again));
  EXPECT_FALSE(reader.ReadRecordAt(reader.GetFileSize() + 1, again));
}

// The IDs as d88list's line for `track` shows them.
std::string ListingLine(int track, const std::vector<std::string>& ids) {
  std::string line = "  track " + std::to_string(track) + ":";
  for (const std::string& id : ids) line += " " + id;
  return line + "\n";
}

TEST_F(InspectionTest, ListingRunsOnAsTheCountsSay) {
  // Track 0's records claim a count of 0: the listing reads on through
  // track 1 and stops only at the end of the file or of the capacity, while
  // a lookup, and so PROG's cut, stops at the first of them.
  DiskImage disk;
  disk.tracks[0] = StandardTrack(0, 0, 2, 1);
  for (SectorRecord& s : disk.tracks[0]) s.count = 0;
  disk.tracks[1] = StandardTrack(0, 1, 3, 1);
  for (SectorRecord& s : disk.tracks[1]) s.count = 9;  // i never reaches 8
  const Bytes whole = Serialize(disk);
  std::vector<std::string> all = Ids(0, 0, {1, 2});
  for (const auto& id : Ids(0, 1, {1, 2, 3})) all.push_back(id);
  // A file cut inside a record's data still lists that record; one cut
  // inside the next header ends the listing there.
  const struct {
    const char* what;
    std::size_t cutOff;
    std::vector<std::string> track0, track1;
  } cases[] = {
      {"whole", 0, all, Ids(0, 1, {1, 2, 3})},
      {"cut inside the last record's data", 100, all, Ids(0, 1, {1, 2, 3})},
      {"cut inside the last record's header", 100 + 256 + 8,
       std::vector<std::string>(all.begin(), all.end() - 1), Ids(0, 1, {1, 2})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file(whole.begin(), whole.end() - static_cast<long>(c.cutOff));
    ASSERT_TRUE(reader.Open(Write(file).c_str()));
    ASSERT_TRUE(reader.SelectImage(0));
    EXPECT_EQ(List(0, 1000), c.track0);
    EXPECT_EQ(List(0, 12), std::vector<std::string>(c.track0.begin(), c.track0.begin() + 3));
    EXPECT_EQ(List(1, 1000), c.track1);
    EXPECT_EQ(reader.FindSector(0, 0, 0, 2, 1).lookup, SectorLookup::kCountZero);
    ASSERT_TRUE(reader.Open(nullptr));

    // The listing shows what the reader lists; the report says why PROG
    // gets nothing, though its sector is listed.
    const RunResult listing = RunProgram(D88LIST_PATH, {dir.File("disk.d88")}, dir.path());
    EXPECT_EQ(listing.status, 0);
    EXPECT_EQ(listing.out, Lines("images: 1\nimage 0: \"\" media 0x00\n" +
                                 ListingLine(0, c.track0) + ListingLine(1, c.track1)));
    const RunResult report = RunProgram(D88LIST_PATH, {"--plan", dir.File("disk.d88")}, dir.path());
    EXPECT_EQ(report.status, 1);
    EXPECT_NE((kNewline + report.out)
                  .find(Lines("\nPROG    none    0/63  track 0 from 0/0/2/1: track 0's "
                              "first record claims 0 sectors\n")),
              std::string::npos)
        << report.out;
  }
}

}  // namespace
