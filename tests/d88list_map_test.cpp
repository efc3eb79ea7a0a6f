// d88list --map: where the nine cuts lie, a character per record, checked
// against what the cut operation takes on images built here.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "tests/listing_check.h"
#include "tests/plan_table.h"
#include "tests/test_support.h"
#include "tool/common/cut.h"
#include "tool/common/cut_plan.h"

#ifdef __linux__
#include <pty.h>
#include <termios.h>
#endif

namespace {

// The letter each cut of the test-side table draws with.
char LetterOf(int row) {
  return row < 3 ? kPlanRows[row].name[0] : static_cast<char>('0' + row - 3);
}

// A map as d88list draws it: the records' characters of each track shown,
// and the lines under the legend.
struct Map {
  std::map<int, std::string> tracks;
  std::vector<std::string> lines;  // the text lines, escapes left in
  std::vector<std::string> after;  // the lines under the two legend lines
  bool wellFormed = false;
};

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(kNewline, start)) != std::string::npos;
       start = end + kNewline.size()) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start != text.size()) lines.push_back(text.substr(start));
  return lines;
}

// `text` without its SGR sequences.
std::string Plain(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      i = text.find('m', i);
      if (i == std::string::npos) return out + "<unended escape>";
      continue;
    }
    out += text[i];
  }
  return out;
}

const char kLegend[] =
    "P PROG  D DRIVER  S SUBMUS  012345 MUS00 to MUS05\n"
    "x deleted mark or error status  - not 256 bytes  . other record\n";

Map ParseMap(const std::string& out) {
  Map map;
  map.lines = SplitLines(out);
  std::size_t i = 0;
  int track = -1;
  for (; i < map.lines.size() && !map.lines[i].empty(); ++i) {
    const std::string line = Plain(map.lines[i]);
    if (line.rfind("track ", 0) == 0 && line.size() > 10 && line[9] == ' ') {
      track = std::stoi(line.substr(6, 3));
      if (map.tracks.count(track) != 0) return map;
      map.tracks[track] = line.substr(10);
    } else if (line.rfind(std::string(10, ' '), 0) == 0 && track >= 0) {
      map.tracks[track] += line.substr(10);
    } else {
      return map;
    }
  }
  if (i + 2 >= map.lines.size()) return map;
  if (Plain(map.lines[i + 1]) + "\n" + Plain(map.lines[i + 2]) + "\n" != kLegend) return map;
  map.after.assign(map.lines.begin() + static_cast<long>(i) + 3, map.lines.end());
  map.wellFormed = true;
  return map;
}

// What the cut operation takes from the image in `path`, and the records of
// each track as the listing walks them.
struct Truth {
  std::map<int, std::vector<StoredRecord>> tracks;
  // For each cut, the (track, data offset) of each piece, in order.
  std::vector<std::vector<std::pair<int, std::int64_t>>> pieces;
};

Truth ReadTruth(const std::string& path) {
  Truth truth;
  static D88Reader reader;
  EXPECT_TRUE(reader.Open(path.c_str()));
  std::vector<std::uint8_t> buffer(kTransferBufferSize);
  const auto read = std::make_unique<CutRead>();
  const CutPlan plan = BuildCutPlan();
  for (const PlannedCut& cut : plan.cuts) {
    ReadCut(reader, 0, cut, buffer.data(), *read);
    truth.pieces.emplace_back();
    for (std::int32_t p = 0; p < read->pieceCount; ++p)
      truth.pieces.back().push_back({read->pieces[p].track, read->pieces[p].imageOffset});
  }
  std::vector<StoredRecord> records(65535);
  for (int track = 0; track < 164; ++track) {
    const std::int32_t count = reader.ListRecords(track, records.data(), 65535);
    if (count > 0) truth.tracks[track].assign(records.begin(), records.begin() + count);
  }
  reader.Close();
  return truth;
}

bool Suspect(const StoredRecord& record) { return record.deleted != 0 || record.status != 0; }

// Checks `map` against what the cut takes: every piece's record carries its
// cut's letter, each letter is as often on a track as the cut takes records
// there, and every other record is x, - or . by the first rule that applies.
void CheckAgainstCuts(const Map& map, const Truth& truth) {
  std::set<int> shown, walked;
  for (const auto& entry : map.tracks) shown.insert(entry.first);
  for (const auto& entry : truth.tracks) walked.insert(entry.first);
  ASSERT_EQ(shown, walked) << "the tracks shown are not those with records";
  std::map<int, std::map<char, int>> want;  // track, letter: records taken
  std::map<int, std::set<std::size_t>> takenAt;
  for (int cut = 0; cut < kPlanRowCount; ++cut) {
    for (const auto& [track, at] : truth.pieces[static_cast<std::size_t>(cut)]) {
      const std::vector<StoredRecord>& records = truth.tracks.at(track);
      std::size_t index = 0;
      while (index < records.size() && records[index].dataOffset != at) ++index;
      ASSERT_LT(index, records.size()) << kPlanRows[cut].name << " takes a record not walked";
      ++want[track][LetterOf(cut)];
      takenAt[track].insert(index);
      EXPECT_EQ(map.tracks.at(track)[index], LetterOf(cut))
          << kPlanRows[cut].name << " on track " << track << ", record " << index;
    }
  }
  for (const auto& [track, records] : truth.tracks) {
    SCOPED_TRACE("track " + std::to_string(track));
    const std::string& marks = map.tracks.at(track);
    ASSERT_EQ(marks.size(), records.size());
    std::map<char, int> letters;
    for (std::size_t i = 0; i < marks.size(); ++i) {
      if (std::string("x-.").find(marks[i]) == std::string::npos) {
        ++letters[marks[i]];
        continue;
      }
      EXPECT_EQ(takenAt[track].count(i), 0u) << "record " << i << " is taken";
      const char rule = Suspect(records[i]) ? 'x' : records[i].dataSize != 256 ? '-' : '.';
      EXPECT_EQ(marks[i], rule) << "record " << i;
    }
    EXPECT_EQ(letters, want[track]);
  }
}

// The map of a disk whose tracks 0-79 hold R 1-16 in order, with every cut
// whole: the test-side plan table's sectors drawn in.
std::map<int, std::string> WholeMap() {
  std::map<int, std::string> tracks;
  for (int t = 0; t < 80; ++t) tracks[t] = std::string(16, '.');
  for (int row = 0; row < kPlanRowCount; ++row) {
    for (const PlanSector& s : PlanSectors(kPlanRows[row]))
      tracks[s.track][static_cast<std::size_t>(s.r - 1)] = LetterOf(row);
  }
  return tracks;
}

struct MapCase {
  std::string what;
  Bytes image;
  std::map<int, std::string> tracks;  // the map's characters, when given
  std::vector<std::string> after;     // the lines under the legend, when tracks are given
};

std::vector<MapCase> Cases() {
  std::vector<MapCase> cases;
  const DiskImage standard = StandardDisk(40, 2, 16, 1);
  cases.push_back({"every cut whole", Serialize(standard), WholeMap(), {}});
  cases.push_back({"interleaved tracks", Serialize(StandardDisk(40, 2, 16, 1, true)), {}, {}});
  {
    Bytes damaged;
    EXPECT_TRUE(ReadFileBytes(D88_DAMAGED_PATH, damaged));
    std::map<int, std::string> tracks = WholeMap();
    tracks[72] = std::string(16, '.');
    tracks[74] = "222222" + std::string(10, '.');
    tracks[75] = "333";
    tracks.erase(76);
    cases.push_back({"the bundled damaged disk",
                     damaged,
                     tracks,
                     {"MUS00 none: track 72's first record claims 0 sectors",
                      "MUS02 short, 5 of 16 sectors: 37/0/6/1 holds only 200 bytes",
                      "MUS03 short, 3 of 8 sectors: 37/1/4/1 is not on track 75",
                      "MUS04 none: track 76 is absent"}});
  }
  {
    // The rules, first that applies: a cut's letter, x for a deleted mark or
    // an error status, - for a size not 256, . for the rest.
    DiskImage disk = standard;
    TrackRecords& t10 = disk.tracks[10];
    t10[0].deleted = 0x10;
    t10[1].status = 0x01;
    t10[2] = PatternSector(5, 0, 3, 0);
    t10[3] = PatternSector(5, 0, 4, 0);
    t10[3].deleted = 0x10;
    t10[4] = PatternSector(5, 0, 5, 2);
    t10[5].dataSize = 300;  // stored size apart from the data: the walk goes by it
    t10[5].data.resize(300);
    disk.tracks[1][4].status = 0xA0;                                         // taken by PROG
    disk.tracks[5][15].deleted = 0x10;                                       // taken by DRIVER
    disk.tracks[5][15].status = 0x40;                                        //
    disk.tracks[74][3].deleted = 0x10;                                       // taken by MUS02
    disk.tracks[75][1] = Sector(37, 1, 2, 1, SectorPattern(37, 1, 2, 512));  // 256 taken
    disk.tracks[76][2].data.resize(100);                                     // 100 bytes taken
    disk.tracks[77].push_back(PatternSector(38, 1, 17, 1));  // past the sector range
    disk.tracks[77].back().deleted = 0x10;
    std::map<int, std::string> tracks = WholeMap();
    tracks[10] = "xx-x--" + std::string(10, '.');
    tracks[76] = "444" + std::string(13, '.');
    tracks[77] += "x";
    cases.push_back(
        {"each rule, in order",
         Serialize(disk),
         tracks,
         {"PROG: 0/1/5/1 was read with an error (status 0xA0)",
          "DRIVER: 2/1/16/1 has a deleted mark and was read with an error (status 0x40)",
          "MUS02: 37/0/4/1 has a deleted mark",
          "MUS04 short, 2 of 4 sectors: 38/0/3/1 holds only 100 bytes"}});
  }
  {
    // Image 0's track 76 holds one record, whose data lies in image 1.
    std::map<int, std::string> tracks = WholeMap();
    tracks[76] = "4";
    cases.push_back(
        {"a track that runs into the next image",
         TrackRunningIntoTheNextImage(),
         tracks,
         {"MUS04 short, 1 of 4 sectors: 38/0/2/1 is not on track 76",
          "MUS04: 256 bytes, from 38/0/1/1 on, lie in image 1, past the end of image 0"}});
  }
  {
    // Copy protection's duplicate IDs: the first stored record is the one
    // taken, the second is another record with the same ID.
    DiskImage disk = standard;
    disk.tracks[74].insert(disk.tracks[74].begin() + 1, PatternSector(37, 0, 9, 1));
    disk.tracks[17].insert(disk.tracks[17].begin(),
                           Sector(8, 1, 4, 1, SectorPattern(8, 1, 4, 128)));
    std::map<int, std::string> tracks = WholeMap();
    tracks[74] = "222222222.2222222";
    tracks[17] = "SSSS" + std::string(13, '.');
    cases.push_back({"duplicate IDs",
                     Serialize(disk),
                     tracks,
                     {"SUBMUS short, 3 of 16 sectors: 8/1/4/1 holds only 128 bytes"}});
  }
  {
    // Two table entries that lead to the same records: the letter is the
    // cut's only on the track it reads them through.
    DiskImage disk = standard;
    const Bytes bytes = Serialize(disk);
    const std::uint32_t track5 = static_cast<std::uint32_t>(bytes[0x20 + 20]) |
                                 static_cast<std::uint32_t>(bytes[0x20 + 21]) << 8 |
                                 static_cast<std::uint32_t>(bytes[0x20 + 22]) << 16 |
                                 static_cast<std::uint32_t>(bytes[0x20 + 23]) << 24;
    disk.offsetEntries[4] = track5;
    disk.offsetEntries[6] = track5;
    cases.push_back({"two tracks that share their records", Serialize(disk), WholeMap(), {}});
  }
  {
    DiskImage disk = standard;
    disk.tracks[75] = StandardTrack(37, 1, 3, 1);
    disk.tracks[72][0].count = 0;
    disk.tracks[73][4].count = 0;
    disk.tracks[76].clear();
    disk.offsetEntries[5] = 0x7FFFFFF0u;
    disk.offsetEntries[17] = 0x80000000u;
    cases.push_back(
        {"tracks absent, outside, short and cut off by a count of 0", Serialize(disk), {}, {}});
  }
  {
    // The file ends inside track 77's fifth record: what was walked is shown.
    const Bytes whole = Serialize(StandardDisk(39, 2, 16, 1));
    const std::size_t r5 = whole.size() - 12 * (16 + 256);
    cases.push_back({"the file ends inside a sector's data",
                     Bytes(whole.begin(), whole.begin() + static_cast<long>(r5 + 16 + 50)),
                     {},
                     {}});
    cases.push_back({"the file ends inside a record header",
                     Bytes(whole.begin(), whole.begin() + static_cast<long>(r5 + 8)),
                     {},
                     {}});
  }
  {
    DiskImage disk = StandardDisk(77, 2, 26, 1);
    disk.mediaType = 0x20;
    cases.push_back({"2HD, 26 sectors of 256 bytes", Serialize(disk), {}, {}});
    DiskImage big = StandardDisk(77, 2, 8, 3);
    big.mediaType = 0x20;
    cases.push_back({"2HD, 8 sectors of 1,024 bytes", Serialize(big), {}, {}});
  }
  cases.push_back({"no image", Bytes(687, 0), {}, {}});
  {
    // Tracks too long for a line: the rest goes on under the first.
    DiskImage disk = standard;
    disk.tracks[20] = StandardTrack(10, 0, 64, 1);
    disk.tracks[21] = StandardTrack(10, 1, 65, 1);
    disk.tracks[163] = StandardTrack(81, 1, 200, 0);
    cases.push_back({"tracks of 64, 65 and 200 records", Serialize(disk), {}, {}});
  }
  return cases;
}

// The map agrees with what the cut operation takes on every image, and
// with what is written out for those that show it whole.
TEST(D88ListMap, DrawsWhatEachCutTakes) {
  for (const MapCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const RunResult run = RunOnImage(D88LIST_PATH, c.image, {"--map", "IMAGE"}, dir);
    EXPECT_EQ(run.err, "");
    const Map map = ParseMap(run.out);
    ASSERT_TRUE(map.wellFormed) << run.out;
    CheckAgainstCuts(map, ReadTruth(dir.File("disk.d88")));
    if (!c.tracks.empty()) {
      EXPECT_EQ(map.tracks, c.tracks);
      EXPECT_EQ(map.after, c.after);
    }
  }
}

// A cut that is short or none is named under the legend, with the sectors
// it got and the reason d88list --plan gives; the exit status is --plan's.
// The JSON listing of each image says the same, as words and as data.
TEST(D88ListMap, NamesEachCutThatStopsWithTheReportsReason) {
  for (const MapCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const RunResult run = RunOnImage(D88LIST_PATH, c.image, {"--map", "IMAGE"}, dir);
    const RunResult plan = RunOnImage(D88LIST_PATH, std::nullopt, {"--plan", "IMAGE"}, dir);
    EXPECT_EQ(run.status, plan.status);
    std::vector<std::string> want;
    for (const std::string& line : SplitLines(plan.out)) {
      if (line.rfind("note: ", 0) == 0 || line.rfind("  ", 0) == 0) continue;
      const std::string name = line.substr(0, line.find(' '));
      const std::string state = line.substr(8, 5);
      if (state == "whole") continue;
      const std::size_t from = line.find(": ");
      std::string reason = line.substr(from + 2);
      reason = reason.substr(0, reason.find("; the last "));
      const std::string got = line.substr(14, line.find('/') - 14);
      const std::string of = line.substr(line.find('/') + 1, 2);
      want.push_back(name +
                     (state == "none " ? " none: "
                                       : " short, " + std::to_string(std::stoi(got)) + " of " +
                                             std::to_string(std::stoi(of)) + " sectors: ") +
                     reason);
    }
    std::vector<std::string> stops;
    for (const std::string& line : ParseMap(run.out).after) {
      if (line.find(" none: ") != std::string::npos || line.find(" short, ") != std::string::npos)
        stops.push_back(line);
    }
    EXPECT_EQ(stops, want);
    // The JSON listing gives each reason and note as data too.
    const RunResult json =
        RunOnImage(D88LIST_PATH, std::nullopt, {"--json", "--plan", "IMAGE"}, dir);
    const Json listing = ParseListing(json.out);
    ASSERT_FALSE(listing.is_discarded());
    ExpectPlanAgrees(listing["files"][0], plan.out);
  }
}

// Every line of tracks of up to 64 records fits 80 columns; a longer track
// goes on, 64 records a line, under the first record.
TEST(D88ListMap, FitsEightyColumns) {
  const MapCase c = Cases().back();
  ASSERT_EQ(c.what, "tracks of 64, 65 and 200 records");
  for (const char* color : {"--color=never", "--color=always"}) {
    SCOPED_TRACE(color);
    TempDir dir;
    const RunResult run = RunOnImage(D88LIST_PATH, c.image, {"--map", color, "IMAGE"}, dir);
    std::vector<std::string> lines;
    for (const std::string& line : SplitLines(run.out)) lines.push_back(Plain(line));
    const auto at = [&](const std::string& start) {
      const auto found = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.rfind(start, 0) == 0;
      });
      return found == lines.end() ? lines.size() : static_cast<std::size_t>(found - lines.begin());
    };
    const std::size_t t20 = at("track 020 ");
    ASSERT_LT(t20 + 3, lines.size());
    EXPECT_EQ(lines[t20], "track 020 " + std::string(64, '.'));
    EXPECT_EQ(lines[t20 + 1], "track 021 " + std::string(64, '.'));
    EXPECT_EQ(lines[t20 + 2], std::string(10, ' ') + ".");
    const std::size_t t163 = at("track 163 ");
    ASSERT_LT(t163 + 4, lines.size());
    EXPECT_EQ(lines[t163], "track 163 " + std::string(64, '-'));
    EXPECT_EQ(lines[t163 + 1], std::string(10, ' ') + std::string(64, '-'));
    EXPECT_EQ(lines[t163 + 2], std::string(10, ' ') + std::string(64, '-'));
    EXPECT_EQ(lines[t163 + 3], std::string(10, ' ') + std::string(8, '-'));
    EXPECT_EQ(lines[t163 + 4], "");
    for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
  }
}

// The SGR code each character of the tracks is drawn in ("" for none).
std::map<char, std::set<std::string>> ColorsOf(const std::string& out) {
  std::map<char, std::set<std::string>> colors;
  for (const std::string& line : SplitLines(out)) {
    if (line.empty()) break;
    std::string code;
    for (std::size_t i = 10; i < line.size(); ++i) {
      if (line[i] == '\x1b') {
        const std::size_t end = line.find('m', i);
        code = line.substr(i + 2, end - i - 2);
        if (code == "0") code = "";
        if (code.rfind("0;", 0) == 0) code = code.substr(2);
        i = end;
        continue;
      }
      if (line[i] != ' ') colors[line[i]].insert(code);
    }
  }
  return colors;
}

// --color=always draws each block in a colour of its own, damage in red and
// a taken record that is suspect on red; the text is as without colour.
TEST(D88ListMap, ColoursByBlock) {
  std::vector<MapCase> cases = Cases();
  const MapCase& rules = cases[3];
  ASSERT_EQ(rules.what, "each rule, in order");
  TempDir dir;
  const RunResult always =
      RunOnImage(D88LIST_PATH, rules.image, {"--map", "--color=always", "IMAGE"}, dir);
  const RunResult never =
      RunOnImage(D88LIST_PATH, std::nullopt, {"--map", "--color=never", "IMAGE"}, dir);
  const RunResult plain = RunOnImage(D88LIST_PATH, std::nullopt, {"--map", "IMAGE"}, dir);
  EXPECT_NE(always.out.find("\x1b["), std::string::npos);
  EXPECT_EQ(never.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos) << "a file is no terminal";
  EXPECT_EQ(Plain(always.out), never.out);
  EXPECT_EQ(plain.out, never.out);
  EXPECT_EQ(always.status, never.status);

  const std::map<char, std::set<std::string>> colors = ColorsOf(always.out);
  std::set<std::string> blocks;
  for (int row = 0; row < kPlanRowCount; ++row) {
    const std::set<std::string>& used = colors.at(LetterOf(row));
    std::set<std::string> own = used;
    own.erase("97;41");
    ASSERT_EQ(own.size(), 1u) << LetterOf(row);
    EXPECT_NE(*own.begin(), "");
    EXPECT_NE(*own.begin(), "31");
    blocks.insert(*own.begin());
  }
  EXPECT_EQ(blocks.size(), static_cast<std::size_t>(kPlanRowCount)) << "blocks share a colour";
  // PROG, DRIVER and MUS02 each take one suspect record; the others none.
  for (char letter : {'P', 'D', '2'}) EXPECT_EQ(colors.at(letter).count("97;41"), 1u) << letter;
  for (char letter : {'S', '0', '1', '3', '4', '5'})
    EXPECT_EQ(colors.at(letter).count("97;41"), 0u) << letter;
  EXPECT_EQ(colors.at('x'), std::set<std::string>{"31"});
  EXPECT_EQ(colors.at('-'), std::set<std::string>{""});
  EXPECT_EQ(colors.at('.'), std::set<std::string>{""});
  // Each line ends plain, so no colour runs on into what follows.
  for (const std::string& line : SplitLines(always.out)) {
    if (line.find('\x1b') == std::string::npos) continue;
    EXPECT_EQ(line.substr(line.rfind('\x1b'), 4), "\x1b[0m") << line;
  }
}

// Three disks of the cases, one file: the map of image N is the map of that
// disk in a file of its own, and the maps differ, so that none stands for
// another.
TEST(D88ListMap, DrawsImageNOfTheFile) {
  const std::vector<MapCase> cases = Cases();
  const std::vector<const MapCase*> disks = {&cases[0], &cases[2], &cases[3]};
  ASSERT_EQ(disks[1]->what, "the bundled damaged disk");
  ASSERT_EQ(disks[2]->what, "each rule, in order");
  TempDir dir;
  Bytes file;
  for (const MapCase* disk : disks) file.insert(file.end(), disk->image.begin(), disk->image.end());
  file.resize(file.size() + 3, 0xAA);  // bytes no image holds
  ASSERT_TRUE(WriteFile(dir.File("disks.d88"), file));
  std::set<std::string> maps;
  for (std::size_t n = 0; n < disks.size(); ++n) {
    SCOPED_TRACE("image " + std::to_string(n));
    ASSERT_TRUE(WriteFile(dir.File("alone.d88"), disks[n]->image));
    const RunResult alone = RunProgram(D88LIST_PATH, {"--map", "alone.d88"}, dir.path());
    const RunResult run =
        RunProgram(D88LIST_PATH, {"--map", "--image", std::to_string(n), "disks.d88"}, dir.path());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, alone.out);
    EXPECT_EQ(run.status, alone.status);
    EXPECT_TRUE(ParseMap(run.out).wellFormed) << run.out;
    maps.insert(run.out);
  }
  EXPECT_EQ(maps.size(), disks.size());
  const RunResult first = RunProgram(D88LIST_PATH, {"--map", "disks.d88"}, dir.path());
  const RunResult zero = RunProgram(D88LIST_PATH, {"--map", "--image=0", "disks.d88"}, dir.path());
  EXPECT_EQ(first.out, zero.out) << "without --image the map is of the first image";
  const RunResult past =
      RunProgram(D88LIST_PATH, {"--map", "--image", "3", "disks.d88"}, dir.path());
  EXPECT_EQ(past.status, 2);
  EXPECT_EQ(past.out, "");
  EXPECT_EQ(past.err, Lines("d88list: disks.d88 has only 3 images\n"));
}

// Several files: each map under its '==> FILE <==' line, a blank line
// between; a file that cannot be opened is named on standard error and has
// no such line; the exit status is the worst of the files'.
TEST(D88ListMap, DrawsEachOfSeveralFiles) {
  const std::vector<MapCase> cases = Cases();
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("whole.d88"), cases[0].image));
  ASSERT_TRUE(WriteFile(dir.File("damaged.d88"), cases[2].image));
  const RunResult whole = RunProgram(D88LIST_PATH, {"--map", "whole.d88"}, dir.path());
  const RunResult damaged = RunProgram(D88LIST_PATH, {"--map", "damaged.d88"}, dir.path());
  ASSERT_EQ(whole.status, 0);
  ASSERT_EQ(damaged.status, 1);
  // The maps come with the platform's line ends; the lines between them too.
  const auto head = [](const std::string& name, bool first) {
    return Lines(std::string(first ? "" : "\n") + "==> " + name + " <==\n");
  };
  const std::string missing = "d88list: cannot open none.d88: No such file or directory\n";
  const struct {
    std::vector<std::string> files;
    std::string out, err;
    int status;
  } runs[] = {
      {{"whole.d88", "damaged.d88"},
       head("whole.d88", true) + whole.out + head("damaged.d88", false) + damaged.out,
       "",
       1},
      {{"damaged.d88", "whole.d88"},
       head("damaged.d88", true) + damaged.out + head("whole.d88", false) + whole.out,
       "",
       1},
      {{"whole.d88", "none.d88", "whole.d88"},
       head("whole.d88", true) + whole.out + head("whole.d88", false) + whole.out,
       missing,
       2},
  };
  for (const auto& r : runs) {
    std::vector<std::string> args = {"--map", "--color=never"};
    args.insert(args.end(), r.files.begin(), r.files.end());
    SCOPED_TRACE(args[2] + " " + args[3]);
    const RunResult run = RunProgram(D88LIST_PATH, args, dir.path());
    EXPECT_EQ(run.out, r.out);
    EXPECT_EQ(run.err, Lines(r.err));
    EXPECT_EQ(run.status, r.status);
  }
}

#ifdef __linux__
// How standard output is attached: a terminal, or a pipe.
enum class Attach { kTerminal, kPipe };

// Runs d88list with `args` in `dir`, its standard output a terminal (in raw
// mode, so that the bytes arrive as written) or a pipe, with NO_COLOR and
// TERM as given (nullptr: unset); returns what it wrote there.
RunResult RunAttached(const std::vector<std::string>& args, const TempDir& dir, Attach how,
                      const char* noColor, const char* term = "xterm") {
  RunResult result;
  int reading = -1, writing = -1;
  if (how == Attach::kTerminal) {
    if (openpty(&reading, &writing, nullptr, nullptr, nullptr) != 0) return result;
    termios mode{};
    tcgetattr(writing, &mode);
    cfmakeraw(&mode);
    tcsetattr(writing, TCSANOW, &mode);
  } else {
    int ends[2];
    if (pipe(ends) != 0) return result;
    reading = ends[0];
    writing = ends[1];
  }
  std::vector<std::string> words;
  if (const char* emulator = std::getenv("D88_EMULATOR"); emulator != nullptr && *emulator)
    words.push_back(emulator);
  words.push_back(D88LIST_PATH);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(writing, 1);
    close(reading);
    close(writing);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    noColor != nullptr ? setenv("NO_COLOR", noColor, 1) : unsetenv("NO_COLOR");
    term != nullptr ? setenv("TERM", term, 1) : unsetenv("TERM");
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(writing);
  char chunk[4096];
  for (ssize_t got; (got = read(reading, chunk, sizeof chunk)) > 0;)
    result.out.append(chunk, static_cast<std::size_t>(got));
  close(reading);  // a terminal reads EIO once the program has gone
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  return result;
}

// auto colours a terminal only, and not when NO_COLOR is set (to anything
// but "") or TERM is dumb; always and never override NO_COLOR both ways.
TEST(D88ListMap, ColoursATerminalUnlessToldNot) {
  const MapCase damaged = Cases()[2];
  ASSERT_EQ(damaged.what, "the bundled damaged disk");
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("disk.d88"), damaged.image));
  const std::string image = dir.File("disk.d88");
  const struct {
    const char* what;
    Attach how;
    const char* when;  // nullptr: no --color
    const char* noColor;
    const char* term;
    bool colored;
  } cases[] = {
      {"a terminal", Attach::kTerminal, nullptr, nullptr, "xterm", true},
      {"a terminal, auto", Attach::kTerminal, "--color=auto", nullptr, "xterm", true},
      {"a terminal with no TERM", Attach::kTerminal, nullptr, nullptr, nullptr, true},
      {"a terminal, NO_COLOR=1", Attach::kTerminal, nullptr, "1", "xterm", false},
      {"a terminal, NO_COLOR=0", Attach::kTerminal, "--color=auto", "0", "xterm", false},
      {"a terminal, NO_COLOR empty", Attach::kTerminal, nullptr, "", "xterm", true},
      {"a dumb terminal", Attach::kTerminal, nullptr, nullptr, "dumb", false},
      {"a terminal, never", Attach::kTerminal, "--color=never", nullptr, "xterm", false},
      {"a terminal, always, NO_COLOR=1", Attach::kTerminal, "--color=always", "1", "dumb", true},
      {"a pipe", Attach::kPipe, nullptr, nullptr, "xterm", false},
      {"a pipe, auto", Attach::kPipe, "--color=auto", nullptr, "xterm", false},
      {"a pipe, always", Attach::kPipe, "--color=always", nullptr, "xterm", true},
  };
  const RunResult never = RunProgram(D88LIST_PATH, {"--map", "--color=never", image}, dir.path());
  ASSERT_EQ(never.status, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"--map", image};
    if (c.when != nullptr) args.push_back(c.when);
    const RunResult run = RunAttached(args, dir, c.how, c.noColor, c.term);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find("\x1b[") != std::string::npos, c.colored) << run.out;
    EXPECT_EQ(Plain(run.out), never.out);
  }
}
#endif

}  // namespace
