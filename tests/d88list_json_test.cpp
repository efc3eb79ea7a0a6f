// d88list's --image, several files and --json, run as a program on files
// built here.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "diskimage/d88_format.h"
#include "tests/listing_check.h"
#include "tests/plan_table.h"
#include "tests/test_support.h"
#include "tool/common/json_writer.h"
#include "tool/common/output_charset.h"
#include "tool/common/text_encoding.h"

namespace {

constexpr std::size_t kTrailing = 5;  // bytes after the last image

// Three images of different sizes: a whole disk, a damaged one (track 76
// absent, a sector MUS02 takes read with an error), a write-protected one;
// then a few bytes no image holds.
std::vector<Bytes> ThreeImages() {
  DiskImage first = StandardDisk(40, 2, 16, 1);
  first.name = "FIRST";
  DiskImage second = StandardDisk(40, 2, 16, 1, true);
  second.name = "SECOND";
  second.tracks[76].clear();
  for (SectorRecord& s : second.tracks[74]) {
    if (s.r == 5) s.status = 0xB0;
  }
  DiskImage third = StandardDisk(42, 2, 16, 1);
  third.name = "THIRD";
  third.writeProtect = 0x10;
  third.mediaType = 0x10;
  return {Serialize(first), Serialize(second), Serialize(third)};
}

Bytes MultiImageFile() {
  Bytes file = Concat(ThreeImages());
  file.resize(file.size() + kTrailing, 0xAA);
  return file;
}

// The report's lines that are not the header's notes.
std::string CutLines(const std::string& report) {
  std::string out;
  for (const std::string& line : OutputLines(report)) {
    if (line.rfind("note: ", 0) != 0) out += line + "\n";
  }
  return out;
}

// Each image N of the file, planned and listed with --image N, is what the
// image alone says of itself, and the three forms agree.
TEST(D88ListImage, ListsAndPlansImageNAlone) {
  const std::vector<Bytes> images = ThreeImages();
  const Bytes file = MultiImageFile();
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("disks.d88"), file));
  const RunResult all = RunProgram(D88LIST_PATH, {"disks.d88"}, dir.path());
  ASSERT_EQ(all.status, 0);
  const int statuses[] = {0, 1, 0};
  std::size_t offset = 0;
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE("image " + std::to_string(n));
    const std::string index = std::to_string(n);
    const std::string alone = "alone" + index + ".d88";
    ASSERT_TRUE(WriteFile(dir.File(alone), images[static_cast<std::size_t>(n)]));

    const RunResult listing = RunProgram(D88LIST_PATH, {"--image", index, "disks.d88"}, dir.path());
    EXPECT_EQ(listing.status, 0);
    const std::string part = ListingPart(all.out, n);
    ASSERT_FALSE(part.empty());
    EXPECT_EQ(listing.out, Lines("images: 3\n") + part);
    EXPECT_EQ(RunProgram(D88LIST_PATH, {"--image=" + index, "disks.d88"}, dir.path()).out,
              listing.out);

    const RunResult plan =
        RunProgram(D88LIST_PATH, {"--plan", "--image", index, "disks.d88"}, dir.path());
    const RunResult planAlone = RunProgram(D88LIST_PATH, {"--plan", alone}, dir.path());
    EXPECT_EQ(plan.status, statuses[n]);
    EXPECT_EQ(planAlone.status, statuses[n]);
    EXPECT_EQ(Lines(CutLines(plan.out)), Lines(CutLines(planAlone.out)));
    const std::string follow = "note: the disk sizes add up to " +
                               std::to_string(file.size() - kTrailing) + " bytes; the file holds " +
                               std::to_string(file.size()) + ", so 5 bytes follow the last image\n";
    EXPECT_EQ(plan.out.rfind(Lines(follow), 0), 0u) << plan.out;
    EXPECT_EQ(plan.out.find("write-protected") != std::string::npos, n == 2) << plan.out;

    const RunResult run =
        RunProgram(D88LIST_PATH, {"--json", "--plan", "--image", index, "disks.d88"}, dir.path());
    EXPECT_EQ(run.status, statuses[n]);
    const Json json = ParseListing(run.out);
    ASSERT_FALSE(json.is_discarded());
    const Json& listed = json["files"][0];
    EXPECT_EQ(listed["size"], file.size());
    ASSERT_EQ(listed["images"].size(), 3u);
    EXPECT_EQ(listed["plan"]["image"], n);
    ExpectPlanAgrees(listed, plan.out);
    const RunResult map = RunProgram(
        D88LIST_PATH, {"--map", "--color=never", "--image", index, "disks.d88"}, dir.path());
    EXPECT_EQ(map.status, statuses[n]);
    ExpectMapAgrees(listed, map.out);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(listed["images"][static_cast<std::size_t>(i)].contains("tracks"), i == n);
    }
    const Json& image = listed["images"][static_cast<std::size_t>(n)];
    EXPECT_EQ(image["offset"], offset);
    EXPECT_EQ(image["disk_size"], images[static_cast<std::size_t>(n)].size());
    EXPECT_EQ(image["write_protect"], n == 2 ? 0x10 : 0);
    EXPECT_EQ(Lines(ListingOf(image)), part);

    // The pieces are the lone image's, moved by where the image starts.
    const Json lone = ParseListing(
        RunProgram(D88LIST_PATH, {"--json", "--plan", alone}, dir.path()).out)["files"][0];
    for (std::size_t k = 0; k < lone["plan"]["cuts"].size(); ++k) {
      const Json& got = listed["plan"]["cuts"][k]["taken"];
      const Json& want = lone["plan"]["cuts"][k]["taken"];
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t p = 0; p < got.size(); ++p) {
        EXPECT_EQ(got[p]["data_offset"], want[p]["data_offset"].get<std::size_t>() + offset);
        EXPECT_EQ(got[p]["length"], want[p]["length"]);
      }
    }
    offset += images[static_cast<std::size_t>(n)].size();
  }
}

// Whether an image is a disk, and why a cut of it stops, is said of that
// image: --plan --image N, d88put --image N and d88split agree, and image N
// planned in the file reads as its file from d88split does.
TEST(D88ListImage, EachImageIsJudgedAndDescribedAsItself) {
  DiskImage blank;  // a formatted disk with nothing on it: a header alone
  const Bytes cutShort = [] {
    // Tracks 0-20 of a 40-cylinder disk: PROG, DRIVER and SUBMUS whole.
    Bytes disk = Serialize(StandardDisk(40, 2, 16, 1));
    disk.resize(kImageHeaderSize + 21 * 16 * (16 + 256));
    return disk;
  }();
  const Bytes whole = Serialize(StandardDisk(40, 2, 16, 1));
  std::string text;
  for (int i = 0; text.size() < 1000; ++i)
    text += "a line of notes after the disk, " + std::to_string(i) + "\n";
  // Track 5 lies past the file's end, well inside image 0's extent.
  DiskImage early = StandardDisk(2, 2, 16, 1);
  early.offsetEntries[5] = 0x5000;
  early.diskSize = 0x6000;
  const Bytes earlyBytes = Serialize(early);
  const std::string planned = "DRIVER  none    0/16  track 5 from 2/1/1/1: ";

  const struct {
    const char* what;
    std::vector<Bytes> parts;
    std::vector<bool> noDisk;  // of each image
    std::string split;         // d88split's report
    std::string planHas;       // a line the last image's plan holds
  } cases[] = {
      {"a blank disk before a cut-short one",
       {Serialize(blank), cutShort},
       {false, false},
       "writing ... set-0.d88 (688 bytes)\n"
       "writing ... set-1.d88 (" +
           std::to_string(cutShort.size()) +
           " bytes)\n"
           "note: image 1's disk size is " +
           std::to_string(whole.size()) + " bytes, but the file ends " +
           std::to_string(cutShort.size()) + " bytes into it: its file holds those\n",
       "SUBMUS  whole  16/16  track 17 from 8/1/1/1"},
      {"text after a disk",
       {whole, Bytes(text.begin(), text.end())},
       {false, true},
       "writing ... set-0.d88 (" + std::to_string(whole.size()) +
           " bytes)\n"
           "note: image 1 is not a D88 disk image, by its header: not written\n"
           "note: the file's last " +
           std::to_string(text.size()) + " bytes, from offset " + std::to_string(whole.size()) +
           ", are in no image's file\n",
       "note: not a D88 disk image, by its header"},
      {"a later image whose track starts past the file's end",
       {whole, earlyBytes},
       {false, false},
       "writing ... set-0.d88 (" + std::to_string(whole.size()) +
           " bytes)\n"
           "writing ... set-1.d88 (" +
           std::to_string(earlyBytes.size()) +
           " bytes)\n"
           "note: image 1's disk size is 24576 bytes, but the file ends " +
           std::to_string(earlyBytes.size()) + " bytes into it: its file holds those\n",
       planned + "track 5 starts at 0x5000, past the end of the file"},
  };
  // Zeros: the blank disk takes them too, its cut taking nothing.
  const Bytes prog(PlanLength(*FindPlanRow("PROG")), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("set.d88"), Concat(c.parts)));
    ASSERT_TRUE(WriteFile(dir.File("PROG"), prog));
    const RunResult split = RunProgram(D88SPLIT_PATH, {"set.d88"}, dir.path());
    EXPECT_EQ(split.status, 0) << split.err;
    EXPECT_EQ(split.out, Lines(c.split));
    EXPECT_EQ(split.err, "");
    for (std::size_t n = 0; n < c.parts.size(); ++n) {
      SCOPED_TRACE("image " + std::to_string(n));
      const std::string index = std::to_string(n);
      const RunResult plan =
          RunProgram(D88LIST_PATH, {"--plan", "--image", index, "set.d88"}, dir.path());
      const std::string noDisk = "not a D88 disk image, by its header\n";
      EXPECT_EQ(plan.out.rfind(Lines("note: " + noDisk), 0) == 0, c.noDisk[n]) << plan.out;
      if (n + 1 == c.parts.size()) {
        EXPECT_NE(plan.out.find(Lines(c.planHas + "\n")), std::string::npos) << plan.out;
      }
      if (!c.noDisk[n]) {
        const std::string alone = "set-" + index + ".d88";
        const RunResult planAlone = RunProgram(D88LIST_PATH, {"--plan", alone}, dir.path());
        EXPECT_EQ(Lines(CutLines(plan.out)), Lines(CutLines(planAlone.out)));
      }
      const RunResult put =
          RunProgram(D88PUT_PATH, {"--image", index, "set.d88", "PROG"}, dir.path());
      EXPECT_EQ(put.status, c.noDisk[n] ? 1 : 0) << put.err;
      EXPECT_EQ(put.err, c.noDisk[n] ? Lines("d88put: set.d88: " + noDisk) : "");
    }
  }
}

TEST(D88ListImage, RefusesAnImageTheFileHasNot) {
  const std::string usage =
      "Usage: d88list [--plan | --map [--color=WHEN]] [--json] [--image N] IMAGE...\n";
  const Bytes one = Serialize(StandardDisk(40, 2, 16, 1));
  const Bytes three = MultiImageFile();
  std::vector<ProgramCase> cases = {
      {"image 3 of three",
       three,
       {"--image", "3", "disk.d88"},
       2,
       "",
       "d88list: disk.d88 has only 3 images\n"},
      {"image 1 of one, planned",
       one,
       {"--plan", "--image", "1", "disk.d88"},
       2,
       "",
       "d88list: disk.d88 has only 1 image\n"},
      {"an empty file",
       Bytes{},
       {"--image", "0", "disk.d88"},
       2,
       "",
       "d88list: disk.d88 holds no disk image\n"},
      {"a file too short for a header",
       Bytes(687, 0),
       {"--plan", "--image=0", "disk.d88"},
       2,
       "",
       "d88list: disk.d88 holds no disk image\n"},
      {"in JSON",
       one,
       {"--json", "--image", "1", "disk.d88"},
       2,
       "{\"format\":1,\"largest_file\":2147483648,\"files\":[{\"file\":\"disk.d88\","
       "\"error\":\"has only 1 image\"}]}\n",
       "d88list: disk.d88 has only 1 image\n"},
      {"in JSON, a file that cannot be opened",
       std::nullopt,
       {"--json", "none.d88"},
       2,
       "{\"format\":1,\"largest_file\":2147483648,\"files\":[{\"file\":\"none.d88\","
       "\"error\":\"cannot open: No such file or directory\"}]}\n",
       "d88list: cannot open none.d88: No such file or directory\n"},
  };
  for (const char* bad : {"x", "-1", "", "1x", "+1", " 1", "0x1", "2147483648"}) {
    const std::string notANumber =
        std::string("d88list: --image takes an image's number, from 0, not '") + bad + "'\n";
    cases.push_back({std::string("--image '") + bad + "'",
                     one,
                     {"--image", bad, "disk.d88"},
                     2,
                     "",
                     notANumber});
    cases.push_back({std::string("--image='") + bad + "'",
                     one,
                     {"disk.d88", std::string("--image=") + bad},
                     2,
                     "",
                     notANumber});
  }
  cases.push_back(
      {"--image without its number",
       one,
       {"disk.d88", "--image"},
       2,
       "",
       "d88list: option '--image' needs a value\n" + usage + "Try 'd88list --help'.\n"});
  cases.push_back({"--map with --json",
                   one,
                   {"--map", "--json", "disk.d88"},
                   2,
                   "",
                   "d88list: --map and --json cannot be given together\n"});
  cases.push_back({"--image twice",
                   one,
                   {"--image", "0", "--image", "0", "disk.d88"},
                   2,
                   "",
                   "d88list: --image can be given only once\n"});
  cases.push_back({"--image and no file", one, {"--image", "0"}, 2, "", usage});
  RunCases(D88LIST_PATH, cases);
}

// Names are bytes: UTF-8 passes as it is, every other byte becomes U+FFFD,
// and the output stays JSON.
// Every kind the listing can give its reasons and notes as is listed in
// d88list(1) and in the README, with the fields it has, in their order.
TEST(D88ListJson, DocumentsEveryKindOfReasonAndNote) {
  const KindFields code = CodeKinds();
  EXPECT_EQ(ManPageKinds(), code);
  EXPECT_EQ(ReadmeKinds(), code);
  for (const auto& kind : code) EXPECT_EQ(KindPhrases().count(kind.first), 1u) << kind.first;
}

TEST(D88ListJson, WritesAnyNameAsValidJson) {
  DiskImage disk = StandardDisk(1, 1, 1, 1);
  disk.name = std::string("A\xC3\xA9\xFF\x80\x01\"\\\xE3\x81") + "Z";
  const Bytes image = Serialize(disk);
  struct {
    std::string what, path, shown;
  } cases[] = {
      {"a UTF-8 path", "\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF.d88",
       "\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF.d88"},
#ifndef _WIN32
      // Windows names are UTF-16 and reach the program as UTF-8.
      {"a path that is no UTF-8", "d\xFFi\xC3.d88", "d\xEF\xBF\xBDi\xEF\xBF\xBD.d88"},
      {"an overlong form and a surrogate", "\xC0\xAF\xED\xA0\x80.d88",
       std::string(5, 'x') + ".d88"},
#endif
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.shown == "xxxxx.d88") {
      c.shown.clear();
      for (int i = 0; i < 5; ++i) c.shown += "\xEF\xBF\xBD";
      c.shown += ".d88";
    }
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File(c.path), image));
    const RunResult run = RunProgram(D88LIST_PATH, {"--json", c.path}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    const Json json = ParseListing(run.out);
    ASSERT_FALSE(json.is_discarded());
    const Json& file = json["files"][0];
    EXPECT_EQ(file["file"], c.shown);
    const Json& listed = file["images"][0];
    EXPECT_EQ(listed["name"], "A\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\x01\"\\\xEF\xBF\xBD\xEF\xBF\xBDZ");
    EXPECT_EQ(listed["name_bytes"], "41c3a9ff8001225ce3815a");
    // Shown as the listing shows it.
    const RunResult text = RunProgram(D88LIST_PATH, {c.path}, dir.path());
    EXPECT_EQ(Lines(ListingOf(listed)), ListingPart(text.out, 0));
    EXPECT_NE(text.out.find("\"A\\xC3\\xA9\\xFF\\x80\\x01\\x22\\x5C\\xE3\\x81Z\""),
              std::string::npos)
        << text.out;
    // The bytes as written: U+FFFD as an escape, a control character too.
    EXPECT_NE(run.out.find("\"name\":\"A\xC3\xA9\\ufffd\\ufffd\\u0001\\\"\\\\\\ufffd\\ufffdZ\""),
              std::string::npos)
        << run.out;
  }
}

// The environment of a locale named `lang` and nothing else.
// The listing's words stay English (LANGUAGE), so that only the names differ.
ScopedEnvironment::Variables Locale(const char* lang) {
  return {{"LC_ALL", nullptr}, {"LC_CTYPE", nullptr}, {"LC_MESSAGES", nullptr}, {"LANGUAGE", "en"},
          {"LANG", lang}};
}

// A name in CP932 that is no UTF-8 is shown decoded where the output is
// UTF-8 (always on Windows), and --json gives every name that is UTF-8 or
// CP932 as text whatever the locale; every other name is shown as before.
TEST(D88ListJson, ShowsANameInCp932AsTextWhereTheOutputIsUtf8) {
  const struct {
    const char* what;
    std::string name;
    std::string escaped;  // as the listing shows it where the output is not UTF-8
    std::string decoded;  // where it is UTF-8, when that differs
    std::optional<std::string> text;
  } cases[] = {
      {"ASCII", "GAME DISK 1", "GAME DISK 1", "", "GAME DISK 1"},
      {"UTF-8 beyond ASCII", "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0",
       "\\xE3\\x82\\xB2\\xE3\\x83\\xBC\\xE3\\x83\\xA0", "", "ゲーム"},
      {"katakana and a long vowel mark", "\x83\x51\x81\x5B\x83\x80", "\\x83Q\\x81[\\x83\\x80",
       "ゲーム", "ゲーム"},
      {"half-width katakana", "\xB9\xDE\xB0\xD1", "\\xB9\\xDE\\xB0\\xD1", "ｹﾞｰﾑ", "ｹﾞｰﾑ"},
      {"kanji, full-width digits, every byte",
       "\x93\xFA\x96\x7B\x8C\xEA\x83\x66\x83\x42\x83\x58"
       "\x83\x4E\x82\x50",
       "\\x93\\xFA\\x96{\\x8C\\xEA\\x83f\\x83B\\x83X\\x83N\\x82P", "日本語ディスク１",
       "日本語ディスク１"},
      {"sixteen half-width katakana",
       "\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9\xBA\xBB\xBC\xBD\xBE"
       "\xBF\xC0",
       "\\xB1\\xB2\\xB3\\xB4\\xB5\\xB6\\xB7\\xB8\\xB9\\xBA\\xBB\\xBC\\xBD\\xBE\\xBF\\xC0",
       "ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀ", "ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀ"},
      // 0x5C is a trail byte here, and the ASCII beside it is escaped still.
      {"a trail byte 0x5C, a quote, a control, a backslash", "\x83\x5C\"\x01\\",
       "\\x83\\x5C\\x22\\x01\\x5C", "ソ\\x22\\x01\\x5C", "ソ\"\x01\\"},
      {"an NEC and an IBM extension", "\x87\x40\xFA\x5C", "\\x87@\\xFA\\x5C", "①纊", "①纊"},
      {"an undefined pair", "A\x82\x40", "A\\x82@", "", std::nullopt},
      {"a lead byte that ends the field", "ABCDEFGHIJKLMNO\x83", "ABCDEFGHIJKLMNO\\x83", "",
       std::nullopt},
      {"a lead byte before the zero", std::string("\x83\x51\x83\0\x51", 5), "\\x83Q\\x83", "",
       std::nullopt},
      {"a byte that is no CP932", "\x83\x51\xA0", "\\x83Q\\xA0", "", std::nullopt},
      // Both: UTF-8 wins, and the listing shows it as before.
      {"UTF-8 and CP932 alike", "\xC3\xA9", "\\xC3\\xA9", "", "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DiskImage disk = StandardDisk(1, 1, 1, 1);
    disk.name = c.name;
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("disk.d88"), Serialize(disk)));
    for (const char* lang : {"C", "ja_JP.UTF-8"}) {
      SCOPED_TRACE(lang);
      const ScopedEnvironment locale(Locale(lang));
#ifdef _WIN32
      const bool utf8 = true;
#else
      const bool utf8 = std::string(lang) != "C";
#endif
      const std::string& shown = utf8 && !c.decoded.empty() ? c.decoded : c.escaped;
      const RunResult text = RunProgram(D88LIST_PATH, {"disk.d88"}, dir.path());
      EXPECT_EQ(text.status, 0) << text.err;
      EXPECT_NE(text.out.find("image 0: \"" + shown + "\" media"), std::string::npos) << text.out;
      // The document does not change with the locale.
      const RunResult run = RunProgram(D88LIST_PATH, {"--json", "disk.d88"}, dir.path());
      const Json json = ParseListing(run.out);
      ASSERT_FALSE(json.is_discarded()) << run.out;
      const Json& image = json["files"][0]["images"][0];
      ASSERT_TRUE(image.contains("name_text"));
      if (c.text) {
        EXPECT_EQ(image["name_text"], *c.text);
      } else {
        EXPECT_TRUE(image["name_text"].is_null()) << image["name_text"];
      }
      EXPECT_EQ(image["name_listed"], c.escaped);
    }
  }
}

// The character set is the environment's, as setlocale would choose it for
// LC_CTYPE, whether or not that locale is installed; on Windows the output
// is always Unicode.
TEST(D88ListJson, TakesTheOutputForUtf8AsTheEnvironmentSays) {
  const struct {
    const char *all, *ctype, *lang;
    bool utf8;
  } cases[] = {
      {nullptr, nullptr, "ja_JP.UTF-8", true},   {nullptr, nullptr, "C.UTF-8", true},
      {nullptr, nullptr, "en_US.utf8", true},    {nullptr, nullptr, "de_DE.Utf-8@euro", true},
      {nullptr, nullptr, "ja_JP.eucJP", false},  {nullptr, nullptr, "ja_JP.SJIS", false},
      {nullptr, nullptr, "ja_JP.UTF-16", false}, {nullptr, nullptr, "ja_JP.utf-88", false},
      {nullptr, nullptr, "UTF-8", false},        {nullptr, nullptr, "C", false},
      {nullptr, nullptr, nullptr, false},        {"C", nullptr, "ja_JP.UTF-8", false},
      {"ja_JP.UTF-8", "C", "C", true},           {nullptr, "C", "ja_JP.UTF-8", false},
      {nullptr, "ja_JP.UTF-8", "C", true},       {"", "", "ja_JP.UTF-8", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("LC_ALL=") + (c.all ? c.all : "(unset)") + " LC_CTYPE=" +
                 (c.ctype ? c.ctype : "(unset)") + " LANG=" + (c.lang ? c.lang : "(unset)"));
    const ScopedEnvironment locale({{"LC_ALL", c.all}, {"LC_CTYPE", c.ctype}, {"LANG", c.lang}});
#ifdef _WIN32
    EXPECT_TRUE(OutputIsUtf8());
#else
    EXPECT_EQ(OutputIsUtf8(), c.utf8);
#endif
  }
}

// The decoder reads every sequence of one or two bytes as Python's cp932
// codec does (as cmake/cp932_table.py defines CP932 from it).
TEST(D88ListJson, DecodesCp932AsPythonDoes) {
#if defined(D88_PYTHON3) && !defined(_WIN32)
  std::FILE* pairs =
      popen("'" D88_PYTHON3 "' '" D88_SOURCE_DIR "/cmake/cp932_table.py' --pairs", "r");
  ASSERT_NE(pairs, nullptr);
  char line[64];
  int lines = 0, characters = 0;
  while (std::fgets(line, sizeof line, pairs) != nullptr) {
    char hex[8] = "", expected[16] = "";
    ASSERT_EQ(std::sscanf(line, "%7s %15s", hex, expected), 2) << line;
    const std::size_t length = std::strlen(hex) / 2;
    unsigned char bytes[2] = {};
    for (std::size_t i = 0; i < length; ++i) {
      bytes[i] = static_cast<unsigned char>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
    }
    char32_t code = 0;
    const int width = Cp932Character(bytes, length, code);
    if (std::strcmp(expected, "-") == 0) {
      EXPECT_EQ(width, 0) << hex;
    } else {
      EXPECT_EQ(width, static_cast<int>(length)) << hex;
      EXPECT_EQ(static_cast<unsigned long>(code), std::stoul(expected, nullptr, 16)) << hex;
      ++characters;
    }
    ++lines;
  }
  EXPECT_EQ(pclose(pairs), 0);
  // Every lead byte's pairs and every byte above ASCII, of which the codec
  // decodes some seven thousand kanji and more.
  EXPECT_GT(lines, 128 + 60 * 256);
  EXPECT_GT(characters, 9000);
#else
  GTEST_SKIP() << "no python3 here";
#endif
}

// Every byte a JSON string may not hold raw is escaped, so that a strict
// parser reads each name back exactly; DEL may stay as it is. A name holds
// at most 16 bytes and ends at its first zero, so the bytes are spread over
// the names of several images.
TEST(D88ListJson, EscapesEveryByteAStringMayNotHoldRaw) {
  std::string bytes;
  for (char byte = 0x01; byte < 0x20; ++byte) bytes += byte;
  bytes += "\"\\\x7F";
  std::vector<std::string> names;
  std::vector<Bytes> images;
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    DiskImage disk = StandardDisk(1, 1, 1, 1);
    disk.name = bytes.substr(at, 16);
    names.push_back(disk.name);
    images.push_back(Serialize(disk));
  }
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("disk.d88"), Concat(images)));
  const RunResult run = RunProgram(D88LIST_PATH, {"--json", "disk.d88"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  const Json json = ParseListing(run.out);
  ASSERT_FALSE(json.is_discarded());
  const Json& listed = json["files"][0]["images"];
  ASSERT_EQ(listed.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(listed[i]["name"], names[i]) << i;
}

// A number is written as the decimal it is, at either end of its range too.
TEST(D88ListJson, WritesEveryNumberAsItsDecimal) {
  for (const long long value : {0LL, 9LL, 10LL, -1LL, -10LL, 4294967296LL, LLONG_MAX, LLONG_MIN}) {
    testing::internal::CaptureStdout();
    JsonPlace place;
    JsonOut(place).Number(value);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::to_string(value));
  }
}

// The tracks the image has, in order, each where the header's table says;
// not the slots of that table, most of which are empty.
TEST(D88ListJson, ListsTheTracksTheImageHas) {
  Bytes sample;
  ASSERT_TRUE(ReadFileBytes(D88_SAMPLE_PATH, sample));
  TempDir dir;
  const RunResult run = RunProgram(D88LIST_PATH, {"--json", D88_SAMPLE_PATH}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  const Json json = ParseListing(run.out);
  ASSERT_FALSE(json.is_discarded());
  const Json& tracks = json["files"][0]["images"][0]["tracks"];
  ASSERT_EQ(tracks.size(), 80u);
  for (std::size_t track = 0; track < tracks.size(); ++track) {
    SCOPED_TRACE("track " + std::to_string(track));
    EXPECT_EQ(tracks[track]["track"], track);
    EXPECT_EQ(tracks[track]["offset"], ReadLe32(sample.data() + 0x20 + 4 * track));
    EXPECT_EQ(tracks[track]["records"].size(), 16u);
  }
}

// The largest file the reader reaches is where its reach ends: a track that
// starts at that offset is out of reach, one a byte before it is not. Every
// document says it, even one of a file that cannot be opened.
TEST(D88ListJson, TheLargestFileIsWhereTheReachEnds) {
  TempDir dir;
  const Json json = ParseListing(RunProgram(D88LIST_PATH, {"--json", "none.d88"}, dir.path()).out);
  ASSERT_TRUE(json["largest_file"].is_number_integer()) << json.dump();
  const long long largest = json["largest_file"];
  const struct {
    long long start;
    std::string says;
  } cases[] = {{largest - 1, ", past the disk size"}, {largest, ", out of reach"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    DiskImage disk = StandardDisk(40, 2, 16, 1);
    disk.offsetEntries[17] = static_cast<std::uint32_t>(c.start);
    ASSERT_TRUE(WriteFile(dir.File("disk.d88"), Serialize(disk)));
    const RunResult plan = RunProgram(D88LIST_PATH, {"--plan", "disk.d88"}, dir.path());
    char line[80];
    std::snprintf(line, sizeof line, "track 17 starts at 0x%llX%s", c.start, c.says.c_str());
    EXPECT_NE(plan.out.find(line), std::string::npos) << plan.out;
    const Json listed =
        ParseListing(RunProgram(D88LIST_PATH, {"--json", "--plan", "disk.d88"}, dir.path()).out);
    EXPECT_EQ(listed["largest_file"], largest);
  }
}

// Several files: each one's output under "==> FILE <==", a blank line
// between; the status the worst of the files'.
TEST(D88ListFiles, ListsEachUnderItsNameWithTheWorstStatus) {
  DiskImage damaged = StandardDisk(40, 2, 16, 1);
  damaged.tracks[76].clear();
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("whole.d88"), Serialize(StandardDisk(40, 2, 16, 1))));
  ASSERT_TRUE(WriteFile(dir.File("damaged.d88"), Serialize(damaged)));
  const std::map<std::string, RunResult> alone = {
      {"whole.d88", RunProgram(D88LIST_PATH, {"--plan", "whole.d88"}, dir.path())},
      {"damaged.d88", RunProgram(D88LIST_PATH, {"--plan", "damaged.d88"}, dir.path())},
  };
  const std::string missing = "d88list: cannot open none.d88: No such file or directory\n";
  const struct {
    std::vector<std::string> files;
    int status;
  } cases[] = {
      {{"whole.d88", "whole.d88"}, 0},   {{"whole.d88", "damaged.d88"}, 1},
      {{"damaged.d88", "whole.d88"}, 1}, {{"whole.d88", "none.d88"}, 2},
      {{"none.d88", "damaged.d88"}, 2},  {{"damaged.d88", "none.d88", "whole.d88"}, 2},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const std::string& f : c.files) what += f + " ";
    SCOPED_TRACE(what);
    std::vector<std::string> args = {"--plan"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const RunResult text = RunProgram(D88LIST_PATH, args, dir.path());
    EXPECT_EQ(text.status, c.status);
    std::string out, err;
    for (const std::string& f : c.files) {
      if (f == "none.d88") {
        err += missing;
        continue;
      }
      out += Lines((out.empty() ? "==> " : "\n==> ") + f + " <==\n") + alone.at(f).out;
    }
    EXPECT_EQ(text.out, out);
    EXPECT_EQ(text.err, Lines(err));

    args.insert(args.begin(), "--json");
    const RunResult run = RunProgram(D88LIST_PATH, args, dir.path());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, Lines(err));
    const Json json = ParseListing(run.out);
    ASSERT_FALSE(json.is_discarded());
    ASSERT_EQ(json["files"].size(), c.files.size());
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      const Json& file = json["files"][i];
      EXPECT_EQ(file["file"], c.files[i]);
      if (c.files[i] == "none.d88") {
        EXPECT_EQ(file["error"], "cannot open: No such file or directory");
        EXPECT_FALSE(file.contains("images"));
      } else {
        ExpectPlanAgrees(file, alone.at(c.files[i]).out);
      }
    }
  }
}

}  // namespace
