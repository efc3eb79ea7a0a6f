// d88list --plan: what each of d88cut's cuts gets from an image, and why a
// file is short or missing, checked line for line on images built here.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "diskimage/d88_format.h"
#include "tests/listing_check.h"
#include "tests/plan_table.h"
#include "tests/test_support.h"

namespace {

// A cut's line in the report of a disk on which it is whole.
std::string WholeLine(const PlanRow& row) {
  char line[128];
  std::snprintf(line, sizeof line, "%-8swhole  %2d/%-2d  track %d from %d/%d/%d/1", row.name,
                row.sectors, row.sectors, row.track, row.c, row.h, row.r);
  return line;
}

// The report of a disk on which every cut is whole, line by line.
const std::vector<std::pair<std::string, std::string>> kWhole = [] {
  std::vector<std::pair<std::string, std::string>> lines;
  for (const PlanRow& row : kPlanRows) lines.push_back({row.name, WholeLine(row)});
  return lines;
}();

// The whole report: `notes` first, then each cut's line, or the lines given
// for it in `lines`.
std::string Report(const std::map<std::string, std::string>& lines, const std::string& notes = "") {
  std::string out = notes;
  for (const auto& [name, whole] : kWhole) {
    const auto found = lines.find(name);
    out += (found != lines.end() ? found->second : whole) + "\n";
  }
  return out;
}

// Every cut's line with `suffix` after it, as notes for every cut read.
std::string ReportWithNotes(const std::function<std::string(const std::string&)>& notesFor) {
  std::string out;
  for (const auto& [name, whole] : kWhole) out += whole + "\n" + notesFor(name);
  return out;
}

// A whole cut's line as it reads when the run got nothing, up to and with
// "from C/H/R/N"; the reason follows.
std::string NoneLine(const std::string& whole) {
  const std::size_t from = whole.find("track");
  std::string line = whole.substr(0, from);
  line.replace(8, 5, "none ");
  line.replace(line.find('/') - 2, 2, " 0");
  return line + whole.substr(from);
}

// The track a whole cut's line names.
std::string TrackOf(const std::string& whole) {
  const std::size_t at = whole.find("track ") + 6;
  return whole.substr(at, whole.find(' ', at) - at);
}

std::string Hex(std::size_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%zX", value);
  return text;
}

struct PlanCase {
  const char* what;
  Bytes image;
  std::string out;
  int status;
};

std::vector<PlanCase> Cases() {
  std::vector<PlanCase> cases;
  const DiskImage standard = StandardDisk(40, 2, 16, 1, true);
  cases.push_back({"every cut whole", Serialize(standard), Report({}), 0});
  {
    std::string none;
    for (const auto& cut : kWhole)
      none += NoneLine(cut.second) + ": the file holds no disk image\n";
    cases.push_back({"no image", Bytes(687, 0),
                     "note: not a D88 disk image: the file's 687 bytes are fewer than a 688-byte "
                     "image header\n" +
                         none,
                     1});
  }
  {
    DiskImage disk = standard;
    disk.tracks[76].clear();
    cases.push_back(
        {"track absent", Serialize(disk),
         Report({{"MUS04", "MUS04   none    0/4   track 76 from 38/0/1/1: track 76 is absent"}}),
         1});
  }
  {
    DiskImage disk = standard;
    disk.offsetEntries[5] = 0x7FFFFFF0u;
    const std::size_t size = Serialize(disk).size();
    cases.push_back({"track past the disk size", Serialize(disk),
                     Report({{"DRIVER",
                              "DRIVER  none    0/16  track 5 from 2/1/1/1: track 5 starts at "
                              "0x7FFFFFF0, past the disk size " +
                                  Hex(size)}}),
                     1});
  }
  {
    // Held as a negative number, the size is below every offset; it is out
    // of reach, not something the offsets run past.
    DiskImage disk = standard;
    disk.diskSize = 0x80000000;
    const std::size_t size = Serialize(disk).size();
    std::string out = "note: the disk sizes add up to 2147483648 bytes; the file holds " +
                      std::to_string(size) + ", so the last image runs " +
                      std::to_string(0x80000000 - size) + " bytes past the end of the file\n";
    for (const auto& cut : kWhole) {
      out += NoneLine(cut.second) + ": track " + TrackOf(cut.second) +
             ": the disk size 0x80000000 is out of reach\n";
    }
    cases.push_back({"a disk size of 2^31", Serialize(disk), out, 1});
  }
  {
    DiskImage disk = standard;
    const std::size_t size = Serialize(disk).size();
    disk.offsetEntries[77] = static_cast<std::uint32_t>(size);
    cases.push_back({"a track that starts at the end of the file", Serialize(disk),
                     Report({{"MUS05",
                              "MUS05   none    0/12  track 77 from 38/1/1/1: track 77 "
                              "starts at " +
                                  Hex(size) + ", past the end of the file"}}),
                     1});
  }
  {
    DiskImage disk = standard;
    disk.offsetEntries[17] = 0x80000000u;
    cases.push_back({"track out of reach", Serialize(disk),
                     Report({{"SUBMUS",
                              "SUBMUS  none    0/16  track 17 from 8/1/1/1: track 17 starts at "
                              "0x80000000, out of reach"}}),
                     1});
  }
  {
    // Track 76's one record has its data in image 1, or, with no image 1,
    // in the bytes after the last image.
    const Bytes two = TrackRunningIntoTheNextImage();
    const std::string line =
        "MUS04   short   1/4   track 76 from 38/0/1/1: 38/0/2/1 is not on track 76; the last "
        "768 bytes are zeros\n  note: MUS04: 256 bytes, from 38/0/1/1 on, lie ";
    cases.push_back({"a track that runs into the next image", two,
                     Report({{"MUS04", line + "in image 1, past the end of image 0"}}), 1});
    const std::size_t end = ReadLe32(two.data() + 0x1C);
    cases.push_back({"a track that runs past the last image",
                     Bytes(two.begin(), two.begin() + static_cast<long>(end + 256)),
                     Report({{"MUS04", line + "in no image, past the end of image 0"}},
                            "note: the disk sizes add up to " + std::to_string(end) +
                                " bytes; the file holds " + std::to_string(end + 256) +
                                ", so 256 bytes follow the last image\n"),
                     1});
  }
  {
    DiskImage disk = standard;
    disk.tracks[75] = StandardTrack(37, 1, 3, 1);
    cases.push_back({"sector not on its track", Serialize(disk),
                     Report({{"MUS03",
                              "MUS03   short   3/8   track 75 from 37/1/1/1: 37/1/4/1 is not on "
                              "track 75; the last 1280 bytes are zeros"}}),
                     1});
  }
  {
    DiskImage disk = standard;
    disk.tracks[72][0].count = 0;
    disk.tracks[73] = StandardTrack(36, 1, 16, 1);
    disk.tracks[73][4].count = 0;
    cases.push_back(
        {"records that claim 0 sectors", Serialize(disk),
         Report({{"MUS00",
                  "MUS00   none    0/16  track 72 from 36/0/1/1: track 72's first record claims 0 "
                  "sectors"},
                 {"MUS01",
                  "MUS01   short   4/16  track 73 from 36/1/1/1: track 73's record 5 claims 0 "
                  "sectors, before 36/1/5/1; the last 3072 bytes are zeros"}}),
         1});
  }
  {
    DiskImage disk = standard;
    disk.tracks[74] = StandardTrack(37, 0, 16, 1);
    disk.tracks[74][2].data.resize(100);
    cases.push_back({"a record shorter than 256 bytes", Serialize(disk),
                     Report({{"MUS02",
                              "MUS02   short   2/16  track 74 from 37/0/1/1: 37/0/3/1 holds only "
                              "100 bytes; the last 3484 bytes are zeros"}}),
                     1});
  }
  {
    // Track 77 is stored last: the file ends inside its fifth record.
    DiskImage disk = StandardDisk(39, 2, 16, 1);
    const Bytes whole = Serialize(disk);
    const std::size_t r5 = whole.size() - 12 * (16 + 256);  // R5's header
    const std::string sizes = "note: the disk sizes add up to " + std::to_string(whole.size()) +
                              " bytes; the file holds ";
    const Bytes inData(whole.begin(), whole.begin() + static_cast<long>(r5 + 16 + 50));
    cases.push_back(
        {"the file ends inside a sector's data", inData,
         Report({{"MUS05",
                  "MUS05   short   4/12  track 77 from 38/1/1/1: 38/1/5/1: the file "
                  "ends inside its data, after 50 bytes; the last 1998 bytes are zeros"}},
                sizes + std::to_string(inData.size()) + ", so the last image runs " +
                    std::to_string(whole.size() - inData.size()) +
                    " bytes past the end of the file\n"),
         1});
    const Bytes inHeader(whole.begin(), whole.begin() + static_cast<long>(r5 + 8));
    cases.push_back({"the file ends inside a record header", inHeader,
                     Report({{"MUS05",
                              "MUS05   short   4/12  track 77 from 38/1/1/1: the file ends inside "
                              "a record header of track 77, before 38/1/5/1; the last 2048 bytes "
                              "are zeros"}},
                            sizes + std::to_string(inHeader.size()) + ", so the last image runs " +
                                std::to_string(whole.size() - inHeader.size()) +
                                " bytes past the end of the file\n"),
                     1});
  }
  {
    // Marks a copying tool stores: a deleted mark, an error status, both.
    // Only a record a cut takes bytes from is named, and a single-density
    // byte is no mark.
    DiskImage disk = standard;
    const auto mark = [&](int track, int r, std::uint8_t deleted, std::uint8_t status) {
      for (SectorRecord& s : disk.tracks[track]) {
        if (s.r == r) {
          s.deleted = deleted;
          s.status = status;
        }
      }
    };
    mark(0, 1, 0x10, 0);  // before PROG's first sector
    mark(0, 2, 0, 0xB0);  // PROG's first
    mark(17, 16, 0x10, 0x80);
    mark(74, 4, 0x10, 0);
    mark(75, 12, 0x10, 0xB0);  // MUS03 reads 8 sectors
    for (SectorRecord& s : disk.tracks[73]) s.density = 0x40;
    cases.push_back(
        {"a deleted mark and an error status on taken sectors", Serialize(disk),
         Report(
             {{"PROG", WholeLine(kPlanRows[0]) +
                           "\n  note: PROG: 0/0/2/1 was read with an error (status 0xB0)"},
              {"SUBMUS", WholeLine(kPlanRows[2]) +
                             "\n  note: SUBMUS: 8/1/16/1 has a deleted mark and was read "
                             "with an error (status 0x80)"},
              {"MUS02", WholeLine(kPlanRows[5]) + "\n  note: MUS02: 37/0/4/1 has a deleted mark"}}),
         0});
    // The sector a run stops at gives the file what it holds: that is taken too.
    DiskImage stopped = standard;
    stopped.tracks[74] = StandardTrack(37, 0, 16, 1);
    stopped.tracks[74][2].data.resize(100);
    stopped.tracks[74][2].deleted = 0x10;
    cases.push_back({"a deleted mark on the sector a cut stopped at", Serialize(stopped),
                     Report({{"MUS02",
                              "MUS02   short   2/16  track 74 from 37/0/1/1: 37/0/3/1 holds only "
                              "100 bytes; the last 3484 bytes are zeros\n"
                              "  note: MUS02: 37/0/3/1 has a deleted mark"}}),
                     1});
  }
  // Formatting fills with 0xE5 or 0xFF on these machines; zeros are no
  // formatting, and any other value is only named.
  const struct {
    const char* what;
    std::uint8_t filler;
    const char* note;
  } fillers[] = {
      {"nothing but filler", 0xE5,
       "  note: every byte is 0xE5, as in an unused, freshly formatted area\n"},
      {"nothing but 0xFF", 0xFF,
       "  note: every byte is 0xFF, as in an unused, freshly formatted area\n"},
      {"nothing but zeros", 0x00, "  note: every byte is 0x00: the block holds nothing\n"},
      {"nothing but 0x5A", 0x5A, "  note: every byte is 0x5A\n"},
  };
  for (const auto& [what, filler, note] : fillers) {
    DiskImage disk = standard;
    for (auto& [track, records] : disk.tracks) {
      for (SectorRecord& s : records) s.data.assign(256, filler);
    }
    const std::string line = note;
    cases.push_back(
        {what, Serialize(disk), ReportWithNotes([line](const std::string&) { return line; }), 0});
  }
  {
    // Filler up to MUS04's very last byte, which is not.
    DiskImage disk = standard;
    for (auto& [track, records] : disk.tracks) {
      for (SectorRecord& s : records) s.data.assign(256, 0xE5);
    }
    for (SectorRecord& s : disk.tracks[76]) {
      if (s.r == 4) s.data.back() = 0x00;
    }
    cases.push_back({"filler but for the last byte", Serialize(disk),
                     ReportWithNotes([](const std::string& name) {
                       return std::string(name == "MUS04" ? ""
                                                          : "  note: every byte is 0xE5, as in an "
                                                            "unused, freshly formatted area\n");
                     }),
                     0});
  }
  {
    // Only track 75's last record, which MUS03 does not read, is of another size.
    DiskImage disk = standard;
    disk.tracks[75] = StandardTrack(37, 1, 16, 1);
    disk.tracks[75].back() = PatternSector(37, 1, 16, 2);
    cases.push_back({"one record of another size", Serialize(disk),
                     ReportWithNotes([](const std::string& name) {
                       return std::string(name != "MUS03"
                                              ? ""
                                              : "  note: track 75 holds sectors of size code 2 "
                                                "(512 bytes); the plan reads 256-byte sectors\n");
                     }),
                     0});
  }
  {
    // Track 0, stored last, holds 70,000 empty records whose counts never end
    // the walk, then its 16 sectors: the listing stops after 65,535 records,
    // before any PROG takes. The notes still name the one it takes that was
    // read with an error, and count every record the walk meets.
    DiskImage disk = standard;
    TrackRecords& track = disk.tracks[0];
    const TrackRecords sectors = StandardTrack(0, 0, 16, 1);
    track.assign(70000, Sector(0, 0, 0, 1, {}));
    track.insert(track.end(), sectors.begin(), sectors.end());
    for (SectorRecord& s : track) s.count = 1;
    track[0].count = 2;
    track[70000 + 4].status = 0xB0;
    for (const auto& entry : disk.tracks) {
      if (entry.first != 0) disk.storeOrder.push_back(entry.first);
    }
    cases.push_back(
        {"a track of more records than the listing holds", Serialize(disk),
         Report({{"PROG", WholeLine(kPlanRows[0]) +
                              "\n  note: PROG: 0/0/5/1 was read with an error "
                              "(status 0xB0)\n"
                              "  note: track 0 holds 70016 records; the plan reads 16"}}),
         0});
  }
  const std::pair<std::uint8_t, const char*> knownMedia[] = {{0x10, "media 0x10 (2DD)"},
                                                             {0x20, "media 0x20 (2HD)"},
                                                             {0x30, "media 0x30 (1D)"},
                                                             {0x40, "media 0x40 (1DD)"}};
  for (const auto& [media, what] : knownMedia) {
    DiskImage disk = standard;
    disk.mediaType = media;
    cases.push_back({what, Serialize(disk), Report({}), 0});
  }
  {
    DiskImage disk = StandardDisk(77, 2, 8, 3);
    disk.mediaType = 0x20;
    std::string out;
    for (const auto& [name, whole] : kWhole) {
      const std::string start = whole.substr(whole.find("from ") + 5);
      const std::string track = TrackOf(whole);
      out += NoneLine(whole) + ": " + start + " is not on track " + track + "\n" +
             "  note: track " + track +
             " holds sectors of size code 3 (1024 bytes); the plan reads 256-byte sectors\n";
    }
    cases.push_back({"2HD, 8 sectors of 1,024 bytes", Serialize(disk), out, 1});
  }
  {
    DiskImage disk = StandardDisk(77, 2, 26, 1);
    disk.mediaType = 0x20;
    // The tracks each run reads, every one a note.
    std::map<std::string, std::vector<int>> tracks;
    for (const PlanRow& row : kPlanRows) {
      for (const PlanSector& s : PlanSectors(row)) {
        std::vector<int>& list = tracks[row.name];
        if (list.empty() || list.back() != s.track) list.push_back(s.track);
      }
    }
    cases.push_back({"2HD, 26 sectors of 256 bytes", Serialize(disk),
                     ReportWithNotes([&](const std::string& name) {
                       std::string notes;
                       for (int t : tracks.at(name)) {
                         notes += "  note: track " + std::to_string(t) +
                                  " holds 26 records; the plan reads 16\n";
                       }
                       return notes;
                     }),
                     0});
  }
  {
    // The 160-slot variant of the table puts track 0 right after it; read
    // with 164 slots, its first bytes are slots 160-163.
    DiskImage disk = standard;
    disk.offsetEntries[0] = 0x2A0;
    disk.mediaType = 0x99;
    Bytes bytes = Serialize(disk);
    bytes[0x1A] = 0x10;  // write-protected
    bytes.resize(bytes.size() + 100, 0);
    cases.push_back(
        {"header notes", bytes,
         Report(
             {{"PROG",
               "PROG    none    0/63  track 0 from 0/0/2/1: track 0's first record claims 0 "
               "sectors"}},
             "note: the disk sizes add up to " + std::to_string(bytes.size() - 100) +
                 " bytes; the file holds " + std::to_string(bytes.size()) +
                 ", so 100 bytes follow the last image\n"
                 "note: track 0 starts at 0x2A0, inside the 688-byte header (a 160-track table "
                 "puts track 0 at 0x2A0)\n"
                 "note: media type 0x99 is none of 0x00 (2D), 0x10 (2DD), 0x20 (2HD), 0x30 (1D), "
                 "0x40 (1DD)\n"
                 "note: the disk is write-protected (0x10 at 0x1A)\n"),
         1});
  }
  {
    // A header no disk's would have, over sectors every cut finds: a disk.
    DiskImage disk = standard;
    disk.mediaType = 0x77;
    Bytes bytes = Serialize(disk);
    PutLe32(bytes, 0x1C, static_cast<std::uint32_t>(bytes.size() + 1));
    cases.push_back(
        {"a header unlike a disk's over whole cuts", bytes,
         Report({}, "note: the disk sizes add up to " + std::to_string(bytes.size() + 1) +
                        " bytes; the file holds " + std::to_string(bytes.size()) +
                        ", so the last image runs 1 byte past the end of the file\n"
                        "note: media type 0x77 is none of 0x00 (2D), 0x10 (2DD), 0x20 "
                        "(2HD), 0x30 (1D), 0x40 (1DD)\n"),
         0});
  }
  return cases;
}

TEST(D88ListPlan, SaysWhatEachCutGetsAndWhy) {
  std::vector<ProgramCase> runs;
  for (const PlanCase& c : Cases())
    runs.push_back({c.what, c.image, {"--plan", "IMAGE"}, c.status, c.out, ""});
  RunCases(D88LIST_PATH, runs);
}

TEST(D88ListPlan, TheBundledSampleIsWhole) {
  TempDir dir;
  const RunResult run = RunProgram(D88LIST_PATH, {"--plan", D88_SAMPLE_PATH}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, Lines(Report({})));
}

// Each file of a run is judged by where its own images lie: a file that has
// no image 1 after one that has says that its bytes lie in no image.
TEST(D88ListPlan, EachFileOfARunHasItsOwnImages) {
  TempDir dir;
  const Bytes two = TrackRunningIntoTheNextImage();
  const std::size_t end = ReadLe32(two.data() + 0x1C);
  ASSERT_TRUE(WriteFile(dir.File("two.d88"), two));
  ASSERT_TRUE(WriteFile(dir.File("one.d88"),
                        Bytes(two.begin(), two.begin() + static_cast<long>(end + 256))));
  const RunResult first = RunProgram(D88LIST_PATH, {"--plan", "two.d88"}, dir.path());
  const RunResult second = RunProgram(D88LIST_PATH, {"--plan", "one.d88"}, dir.path());
  const RunResult both = RunProgram(D88LIST_PATH, {"--plan", "two.d88", "one.d88"}, dir.path());
  ASSERT_NE(second.out.find("in no image"), std::string::npos) << second.out;
  EXPECT_EQ(both.out,
            Lines("==> two.d88 <==\n") + first.out + Lines("\n==> one.d88 <==\n") + second.out);
  EXPECT_EQ(both.status, 1);
}

// The bytes a cut of the 64th image takes from the 65th, which the reader
// does not list, lie in an image all the same.
TEST(D88ListPlan, NamesAnImagePastTheFirst64) {
  TempDir dir;
  const RunResult run =
      RunOnImage(D88LIST_PATH, BehindBlankImages(63, TrackRunningIntoTheNextImage()),
                 {"--plan", "--image", "63", "IMAGE"}, dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find(Lines("\n  note: MUS04: 256 bytes, from 38/0/1/1 on, lie in an image past "
                               "the first 64, past the end of image 63\n")),
            std::string::npos)
      << run.out;
}

// Text is no disk, whatever byte 0x1B happens to be: a space there names a
// known medium (0x20, 2HD), and a block cut from a disk is text too.
TEST(D88ListPlan, ATextFileIsPlainlyNoDisk) {
  std::string lines, spaced;
  for (int i = 0; i < 40; ++i) {
    lines += "This is a plain text file, line " + std::to_string(i) + ".\n";
    spaced += "Notes for the disk, and the songs on it: " + std::to_string(i) + ".\n";
  }
  Bytes block = SectorPattern(36, 0, 1, 256);
  for (int r = 2; r <= 16; ++r) {
    const Bytes more = SectorPattern(36, 0, r, 256);
    block.insert(block.end(), more.begin(), more.end());
  }
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"text", Bytes(lines.begin(), lines.end())},
      {"text with a space at 0x1B", Bytes(spaced.begin(), spaced.end())},
      {"a block cut from a disk", block},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.file[0x1B] == ' ', std::string(c.what) != "text");
    TempDir dir;
    const RunResult run = RunOnImage(D88LIST_PATH, c.file, {"--plan", "IMAGE"}, dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.rfind(Lines("note: not a D88 disk image, by its header\n"), 0), 0u)
        << run.out;
    for (const auto& cut : kWhole) {
      EXPECT_NE(run.out.find(cut.first + std::string(8 - cut.first.size(), ' ') + "none "),
                std::string::npos)
          << cut.first;
    }
    const Json json = ParseListing(
        RunProgram(D88LIST_PATH, {"--json", "--plan", dir.File("disk.d88")}, dir.path()).out);
    ASSERT_FALSE(json.is_discarded());
    EXPECT_EQ(json["files"][0]["notes_data"][0], Json({{"kind", "not_a_disk"}}));
    ExpectPlanAgrees(json["files"][0], run.out);
    // d88put says that one thing of it, and nothing else.
    const RunResult put = RunProgram(D88PUT_PATH, {dir.File("disk.d88")}, dir.path());
    EXPECT_EQ(put.status, 1);
    EXPECT_EQ(put.err,
              Lines("d88put: " + dir.File("disk.d88") + ": not a D88 disk image, by its header\n"));
  }
}

// The report and the cut read through the same lookup: on each damaged image
// a cut is whole, short or none exactly when d88cut writes the file whole,
// pads it or skips it.
TEST(D88ListPlan, AgreesWithWhatTheCutWrites) {
  for (const PlanCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const RunResult plan = RunOnImage(D88LIST_PATH, c.image, {"--plan", "IMAGE"}, dir);
    const RunResult cut = RunProgram(D88CUT_PATH, {dir.File("disk.d88")}, dir.path());
    ASSERT_EQ(cut.status, 0);
    for (const auto& [name, whole] : kWhole) {
      SCOPED_TRACE(name);
      const std::size_t line = plan.out.find(name + std::string(8 - name.size(), ' '));
      ASSERT_NE(line, std::string::npos);
      const std::string state = plan.out.substr(line + 8, 5);
      EXPECT_EQ(PathExists(dir.File(name)), state != "none ");
    }
  }
}

// The JSON listing says what the report and the listing say, on every image
// of the report's table: each cut's state, sectors, reason and notes, the
// header's notes, the records of every track; and the bytes its pieces name
// in the image are the bytes d88cut writes.
TEST(D88ListJson, SaysWhatTheReportAndTheListingSay) {
  for (const PlanCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const RunResult text = RunOnImage(D88LIST_PATH, c.image, {"--plan", "IMAGE"}, dir);
    const RunResult listing = RunProgram(D88LIST_PATH, {dir.File("disk.d88")}, dir.path());
    const RunResult run =
        RunProgram(D88LIST_PATH, {"--json", "--plan", dir.File("disk.d88")}, dir.path());
    EXPECT_EQ(run.status, text.status);
    EXPECT_EQ(run.err, "");
    const Json json = ParseListing(run.out);
    ASSERT_FALSE(json.is_discarded());
    EXPECT_EQ(json["format"], 1);
    ASSERT_EQ(json["files"].size(), 1u);
    const Json& file = json["files"][0];
    EXPECT_EQ(file["file"], dir.File("disk.d88"));
    EXPECT_EQ(file["size"], c.image.size());
    EXPECT_EQ(file["plan"]["image"], 0);
    ExpectPlanAgrees(file, text.out);
    const RunResult map =
        RunProgram(D88LIST_PATH, {"--map", "--color=never", dir.File("disk.d88")}, dir.path());
    EXPECT_EQ(map.status, text.status);
    ExpectMapAgrees(file, map.out);
    // Without --plan: the same listing, without the plan, its notes and
    // what the map draws.
    const RunResult bare = RunProgram(D88LIST_PATH, {"--json", dir.File("disk.d88")}, dir.path());
    EXPECT_EQ(bare.status, 0);
    Json unplanned = json;
    unplanned["files"][0].erase("notes");
    unplanned["files"][0].erase("notes_data");
    unplanned["files"][0].erase("plan");
    for (Json& image : unplanned["files"][0]["images"]) {
      if (!image.contains("tracks")) continue;
      for (Json& track : image["tracks"]) {
        if (!track.contains("records")) continue;
        for (Json& record : track["records"]) {
          for (const char* key : {"map", "cut", "suspect"}) record.erase(key);
        }
      }
    }
    EXPECT_EQ(ParseListing(bare.out), unplanned);
    std::string images = "images: " + std::to_string(file["images"].size()) + "\n";
    for (const Json& image : file["images"]) images += ListingOf(image);
    EXPECT_EQ(Lines(images), listing.out);

    const RunResult cut = RunProgram(D88CUT_PATH, {dir.File("disk.d88")}, dir.path());
    ASSERT_EQ(cut.status, 0);
    for (const Json& planned : file["plan"]["cuts"]) {
      const std::string name = planned["name"];
      SCOPED_TRACE(name);
      Bytes written;
      if (planned["taken"].empty()) {
        EXPECT_FALSE(ReadFileBytes(dir.File(name), written));
        continue;
      }
      ASSERT_TRUE(ReadFileBytes(dir.File(name), written));
      Bytes want;
      for (const Json& piece : planned["taken"]) {
        const std::size_t at = piece["data_offset"];
        const std::size_t length = piece["length"];
        ASSERT_LE(at + length, c.image.size());
        want.insert(want.end(), c.image.begin() + static_cast<long>(at),
                    c.image.begin() + static_cast<long>(at + length));
      }
      want.resize(written.size(), 0);
      EXPECT_EQ(written, want);
    }
  }
}

// Every row of the report's table said under a Japanese locale: the plan and
// the map in Japanese, with no English sentence left, and a JSON listing
// that differs from the English one in its worded fields alone; a locale of
// "C" keeps the report in English, whatever LANGUAGE asks for.
TEST(D88ListWords, SaysEveryRowOfThePlanInJapaneseAndTheSameJson) {
  for (const PlanCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File("disk.d88");
    ASSERT_TRUE(WriteFile(path, c.image));
    const auto run = [&](const ScopedEnvironment::Variables& language,
                         std::vector<std::string> args) {
      const ScopedEnvironment environment(language);
      args.push_back(path);
      return RunProgram(D88LIST_PATH, args, dir.path());
    };
    const RunResult plan = run(SpeakingJapanese(), {"--plan"});
    const RunResult map = run(SpeakingJapanese(), {"--map", "--color=never"});
    EXPECT_EQ(plan.status, c.status);
    EXPECT_EQ(map.status, c.status);
    EXPECT_EQ(plan.err + map.err, "");
    EXPECT_EQ(CountOf(plan.out, "トラック"), CountOf(c.out, "track")) << plan.out;
    EXPECT_EQ(EnglishWordsIn(plan.out), "") << plan.out;
    EXPECT_NE(map.out.find("その他のレコード"), std::string::npos) << map.out;
    EXPECT_EQ(EnglishWordsIn(map.out), "") << map.out;
    EXPECT_EQ(run(SpeakingEnglish(), {"--plan"}).out, Lines(c.out));

    const RunResult japaneseRun = run(SpeakingJapanese(), {"--json", "--plan"});
    const RunResult englishRun = run(SpeakingEnglish(), {"--json", "--plan"});
    EXPECT_EQ(japaneseRun.status, englishRun.status);
    Json japanese = ParseListing(japaneseRun.out);
    Json english = ParseListing(englishRun.out);
    const std::string japaneseWords = TakeWords(japanese);
    const std::string englishWords = TakeWords(english);
    EXPECT_EQ(Json::diff(english, japanese), Json::array());
    EXPECT_EQ(EnglishWordsIn(japaneseWords), "") << japaneseWords;
    EXPECT_EQ(japaneseWords.empty(), englishWords.empty());
    EXPECT_EQ(CountOf(japaneseWords, "\n"), CountOf(englishWords, "\n"));
  }
}

}  // namespace
