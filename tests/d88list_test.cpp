// d88list run as a program on images built here.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "diskimage/byte_file.h"
#include "tests/listing_check.h"
#include "tests/test_support.h"
#include "tool/d88list/lister.h"
#include "tool/d88put/putter.h"
#include "tool/d88split/splitter.h"

namespace {

// Track, cylinder and head are passed apart, so a caller can state IDs that do not follow from the
// track number. The fourth field of every record is fixed at 1, so tracks with another size code
// have to be written out by hand, as track 7 in Cases is. IdLine(0, 0, 0, {1, 2}) gives "  track
// 0: 0/0/1/1 0/0/2/1".
std::string IdLine(int track, int c, int h, std::initializer_list<int> rs) {
  std::string line = "  track " + std::to_string(track) + ":";
  for (int r : rs)
    line += " " + std::to_string(c) + "/" + std::to_string(h) + "/" + std::to_string(r) + "/1";
  return line + "\n";
}

// Each case gives a title, the bytes of the image or nullopt, the arguments, the exit status, and
// then the whole of standard output and standard error. An empty Bytes is an existing file of no
// bytes, while nullopt is for runs that need no image. Cases that check how names are printed use
// the literal disk.d88 in place of "IMAGE".
std::vector<ProgramCase> Cases() {
  std::vector<ProgramCase> cases;
  {
    DiskImage first;
    first.name = "DISKNAME";
    first.mediaType = 0x10;
    first.tracks[0] = StandardTrack(0, 0, 3, 1);
    // The last argument stores the records interleaved: each number is the one before plus 7, less
    // 16 when it passes 16, so 1, 8, 15, then 22 - 16 = 6, then 13, then 20 - 16 = 4. The expected
    // line keeps that order, which fails a listing that sorts the records.
    first.tracks[1] = StandardTrack(0, 1, 16, 1, true);
    first.tracks[163] = StandardTrack(81, 1, 2, 1);
    DiskImage second;
    // The IDs 200/255/0/3 have nothing to do with track 7, so the listing can only get them from
    // the record itself and not by working them out from the track number. This image also has no
    // name and no media type, which must appear as "" and 0x00.
    second.tracks[7] = {PatternSector(200, 255, 0, 3)};
    cases.push_back({"two images",
                     Concat({Serialize(first), Serialize(second)}),
                     {"IMAGE"},
                     0,
                     "images: 2\n"
                     "image 0: \"DISKNAME\" media 0x10\n" +
                         IdLine(0, 0, 0, {1, 2, 3}) +
                         IdLine(1, 0, 1, {1, 8, 15, 6, 13, 4, 11, 2, 9, 16, 7, 14, 5, 12, 3, 10}) +
                         IdLine(163, 81, 1, {1, 2}) +
                         "image 1: \"\" media 0x00\n"
                         "  track 7: 200/255/0/3\n",
                     ""});
  }
  {
    DiskImage disk = StandardDisk(40, 2, 16, 1);
    // Two kinds of damage side by side: track 75 keeps its first three records, while track 76
    // goes altogether. The media value 0xAB checks that the hexadecimal digits are printed as
    // capitals.
    disk.tracks[75].resize(3);
    disk.tracks[76].clear();
    disk.mediaType = 0xAB;
    std::string out = "images: 1\nimage 0: \"TESTDISK\" media 0xAB\n";
    for (int t = 0; t < 80; ++t) {
      // An absent track gets no line at all, not an empty one, so the expected text goes straight
      // from track 75 to 77. For the others the IDs follow from the number: track 75 is cylinder
      // 75 / 2 = 37, head 75 % 2 = 1.
      if (t == 76) continue;
      out += t == 75
                 ? IdLine(t, 37, 1, {1, 2, 3})
                 : IdLine(t, t / 2, t % 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    }
    cases.push_back({"short and absent tracks", Serialize(disk), {"IMAGE"}, 0, out, ""});
  }
  {
    DiskImage disk;
    // The digits stand in a literal of their own because a hexadecimal escape takes in every
    // hexadecimal digit that follows it, so "\xFF1234567" would not be the byte 0xFF and seven
    // digits. The 9 bytes and the 7 digits make a name of 16. Quote and backslash come out as \x22
    // and \x5C like the control bytes, which keeps the quoted name unambiguous; the space and the
    // tilde are printed as they are.
    disk.name = std::string("Q\"\\\x7F\x80\x1F ~\xFF", 9) + "1234567";
    disk.mediaType = 0x0F;
    cases.push_back(
        {"a name that must not reach the terminal raw",
         Serialize(disk),
         {"IMAGE"},
         0,
         "images: 1\nimage 0: \"Q\\x22\\x5C\\x7F\\x80\\x1F ~\\xFF1234567\" media 0x0F\n",
         ""});
  }
  // A file of no bytes is a valid list of no images, so it ends with status 0 and nothing on
  // standard error, unlike a file that cannot be opened.
  cases.push_back({"empty file", Bytes{}, {"IMAGE"}, 0, "images: 0\n", ""});
  // The usage line alone answers a command line that names no file. An unknown option gets more: a
  // message that names it, then this line, then the hint about --help. Repeated or conflicting
  // options get only their own message.
  const std::string usage =
      "Usage: d88list [--plan | --map [--color=WHEN]] [--json] [--image N] IMAGE...\n";
  cases.push_back({"no argument", std::nullopt, {}, 2, "", usage});
  // With more than one file, each listing gets a heading and a blank line parts it from the one
  // before; a single file gets neither. Naming the same file twice lists it twice, so duplicates
  // are not dropped.
  cases.push_back({"two files",
                   Bytes{},
                   {"disk.d88", "disk.d88"},
                   0,
                   "==> disk.d88 <==\nimages: 0\n\n==> disk.d88 <==\nimages: 0\n",
                   ""});
  cases.push_back({"--plan alone", Bytes{}, {"--plan"}, 2, "", usage});
  const std::string tryHelp = "Try 'd88list --help'.\n";
  cases.push_back({"an unknown option",
                   Bytes{},
                   {"-p", "IMAGE"},
                   2,
                   "",
                   "d88list: unknown option '-p'\n" + usage + tryHelp});
  // Standard output must stay empty although the file comes first: the whole command line is
  // checked before any file is listed.
  cases.push_back({"an unknown option after the file",
                   Bytes{},
                   {"IMAGE", "--bogus"},
                   2,
                   "",
                   "d88list: unknown option '--bogus'\n" + usage + tryHelp});
  const std::string planTwice = "d88list: --plan can be given only once\n";
  cases.push_back(
      {"--plan after the file, twice", Bytes{}, {"IMAGE", "--plan", "--plan"}, 2, "", planTwice});
  // After "--" the word --plan is a file name, so there is no plan and no complaint about an
  // option. The good file is still listed, the one that cannot be opened gets no heading, and the
  // status is 2 although one of the two files was fine.
  cases.push_back({"a name after -- that looks like an option, with the file",
                   Bytes{},
                   {"--", "disk.d88", "--plan"},
                   2,
                   "==> disk.d88 <==\nimages: 0\n",
                   "d88list: cannot open --plan: No such file or directory\n"});
  cases.push_back({"--plan twice", Bytes{}, {"--plan", "--plan", "IMAGE"}, 2, "", planTwice});
  cases.push_back({"--plan and --map",
                   Bytes{},
                   {"--plan", "IMAGE", "--map"},
                   2,
                   "",
                   "d88list: --plan and --map cannot be given together\n"});
  // Two repeats too many still give one message, not one for each.
  cases.push_back({"--map three times",
                   Bytes{},
                   {"--map", "--map", "IMAGE", "--map"},
                   2,
                   "",
                   "d88list: --map can be given only once\n"});
  // The message names always before never although the command line has them the other way round,
  // so its order is fixed and does not follow the arguments.
  cases.push_back({"two --color",
                   Bytes{},
                   {"--map", "--color=never", "--color=always", "IMAGE"},
                   2,
                   "",
                   "d88list: --color=always and --color=never cannot be given together\n"});
  cases.push_back({"--color=auto twice",
                   Bytes{},
                   {"--map", "--color=auto", "--color=auto", "IMAGE"},
                   2,
                   "",
                   "d88list: --color=auto can be given only once\n"});
  // The value must be joined to --color by "=". Without it the word is unknown as a whole, and the
  // IMAGE after it is not taken as the value. An unknown value is reported in the same way, with
  // the full word.
  cases.push_back({"--color with no WHEN",
                   Bytes{},
                   {"--map", "--color", "IMAGE"},
                   2,
                   "",
                   "d88list: unknown option '--color'\n" + usage + tryHelp});
  cases.push_back({"--color with an unknown WHEN",
                   Bytes{},
                   {"--map", "--color=yes", "IMAGE"},
                   2,
                   "",
                   "d88list: unknown option '--color=yes'\n" + usage + tryHelp});
  cases.push_back({"a name that looks like an option, after --",
                   std::nullopt,
                   {"--", "--plan"},
                   2,
                   "",
                   "d88list: cannot open --plan: No such file or directory\n"});
  cases.push_back({"--version", std::nullopt, {"--version"}, 0, "d88list " D88_VERSION "\n", ""});
  cases.push_back({"missing file",
                   std::nullopt,
                   {"no-such.d88"},
                   2,
                   "",
                   "d88list: cannot open no-such.d88: No such file or directory\n"});
#ifndef _WIN32
  // Here disk.d88 has to exist as a plain file, hence the empty Bytes: using it as a folder gives
  // "Not a directory", where a path that is simply missing gives "No such file or directory".
  cases.push_back({"a file in the way of the path",
                   Bytes{},
                   {"disk.d88/disk.d88"},
                   2,
                   "",
                   "d88list: cannot open disk.d88/disk.d88: Not a directory\n"});
#else
  // Windows allows no "<" in a file name, so the open fails because of the name itself and not
  // because the file is missing, and the reason given must say so.
  cases.push_back({"a name Windows refuses",
                   std::nullopt,
                   {"a<b"},
                   2,
                   "",
                   "d88list: cannot open a<b: Invalid argument\n"});
#endif
  // Windows opens no folder as a file: it is told as what it is there too.
  cases.push_back(
      {"a directory", std::nullopt, {"."}, 2, "", "d88list: cannot open .: Is a directory\n"});
  return cases;
}

TEST(D88List, ListsImagesAndTracks) { RunCases(D88LIST_PATH, Cases()); }

// The language the environment asks for, in every form and message: a
// Japanese locale, or LANGUAGE under any locale but "C", gives Japanese
// with no English sentence left, the system's reason for a failure too;
// "C" keeps English.
TEST(D88ListWords, SpeaksTheLanguageTheEnvironmentAsksFor) {
  // LC_ALL and LC_MESSAGES outrank LANG, so a value left in the tester's own environment could
  // decide the locale. With both at null the locale comes from LANG, which is not "C", and
  // LANGUAGE can then choose Japanese.
  const ScopedEnvironment::Variables japaneseByLanguage = {
      {"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANG", "en_US.UTF-8"}, {"LANGUAGE", "ja"}};
  const std::string damaged = D88_DAMAGED_PATH;
  const std::string sample = D88_SAMPLE_PATH;
  const std::string missing = "no-such.d88";
  // Unlike in Cases, the two texts are pieces that must occur somewhere in the output, since a
  // whole plan or map would be long. A piece may start or stop in the middle of a line, as the
  // listing's does after its first record.
  const struct {
    const char* what;
    ScopedEnvironment::Variables language;
    std::vector<std::string> args;
    int status;
    std::string out;  // what standard output holds
    std::string err;  // what standard error holds
  } cases[] = {
      {"listing",
       SpeakingJapanese(),
       {sample},
       0,
       "イメージ数: 1\nイメージ 0: \"D88CUT SAMPLE\" メディア 0x00\n  トラック 0: 0/0/1/1 ",
       ""},
      {"plan",
       SpeakingJapanese(),
       {"--plan", damaged},
       1,
       "MUS04   なし   0/4   トラック 76 の 38/0/1/1 から: トラック 76 がありません\n",
       ""},
      {"plan, by LANGUAGE",
       japaneseByLanguage,
       {"--plan", damaged},
       1,
       "MUS02   不足   5/16  トラック 74 の 37/0/1/1 から: 37/0/6/1 には 200 バイトしかありません。"
       "末尾の 2616 バイトは 0 です\n",
       ""},
      {"map",
       SpeakingJapanese(),
       {"--map", damaged},
       1,
       "x 削除マークまたはエラーステータス  - 256 バイト以外  . その他のレコード\n"
       "MUS00 なし: トラック 72 の最初のレコードがセクタ数を 0 としています\n",
       ""},
      {"help",
       SpeakingJapanese(),
       {"--help"},
       0,
       "使い方: d88list [--plan | --map [--color=WHEN]] [--json] [--image N] IMAGE...\n"
       "各 D88 ファイル IMAGE",
       ""},
      {"usage error",
       SpeakingJapanese(),
       {"--image", "abc", sample},
       2,
       "",
       "d88list: --image にはイメージの番号（0 から）を指定します。'abc' は番号ではありません\n"},
      {"no such file",
       SpeakingJapanese(),
       {missing},
       2,
       "",
       "d88list: no-such.d88 を開けません: そのようなファイルやフォルダはありません\n"},
      {"a directory", SpeakingJapanese(), {"."}, 2, "", "d88list: . を開けません: フォルダです\n"},
      {"plan, LANGUAGE under C",
       SpeakingEnglish(),
       {"--plan", damaged},
       1,
       "MUS04   none    0/4   track 76 from 38/0/1/1: track 76 is absent\n",
       ""},
      {"usage error, LANGUAGE under C",
       SpeakingEnglish(),
       {"--image", "abc", sample},
       2,
       "",
       "d88list: --image takes an image's number, from 0, not 'abc'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    RunResult run;
    {
      // The block ends the changed environment as soon as the program has run, so the checks below
      // and the next case start from the tests' own settings.
      const ScopedEnvironment language(c.language);
      run = RunProgram(D88LIST_PATH, c.args, dir.path());
    }
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.out.find(Lines(c.out)), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(Lines(c.err)), std::string::npos) << run.err;
    // An empty piece is found in any text, so the search above proves nothing for a case that
    // expects silence. This line makes standard error empty exactly when the case says so.
    EXPECT_EQ(run.err.empty(), c.err.empty()) << run.err;
    // The cases under "C" are meant to be English, so the search for leftover English words would
    // fail on them by design.
    if (c.language == SpeakingEnglish()) continue;
    // What stays as it is: the names of the files and of the disk.
    std::string said = run.out + run.err;
    for (const std::string& kept :
         {damaged, sample, missing, std::string("abc"), std::string("D88CUT SAMPLE")}) {
      // Every occurrence goes, not only the first, because a path may be named several times in
      // one output. What is left must be the program's own words, and none of them may be English.
      for (std::size_t at = said.find(kept); at != std::string::npos; at = said.find(kept))
        said.erase(at, kept.size());
    }
    EXPECT_EQ(EnglishWordsIn(said), "") << said;
  }
}

// A message too long for its line is cut at a character's start and still
// ends its line, so that the next message starts a line of its own.
TEST(D88List, CutsAMessageTooLongAtACharacterAndEndsItsLine) {
  // The character takes 3 bytes in UTF-8, so the name has 3400 * 3 = 10200 bytes. It is given
  // twice to get two messages, the second of which shows whether the first ended its line.
  std::string name;
  for (int i = 0; i < 3400; ++i) name += "あ";
  TempDir dir;
  const RunResult run = RunProgram(D88LIST_PATH, {name, name}, dir.path());
  EXPECT_EQ(run.status, 2);
  const std::string start = "d88list: ";
  const std::string end = Lines("\n");
  std::size_t at = 0;
  for (int line = 0; line < 2; ++line) {
    SCOPED_TRACE(line);
    ASSERT_EQ(run.err.compare(at, start.size(), start), 0) << run.err.substr(at, 40);
    // Skips the words between the program's name and the file name, so that `at` stands on the
    // first character of the name whatever those words are.
    at = run.err.find(name.substr(0, 3), at);  // past "cannot open "
    std::size_t characters = 0;
    // Moves on by whole characters only. A cut inside a character would leave one or two of its
    // bytes here, and the check for the line end below would then fail.
    for (; run.err.compare(at, 3, name, 0, 3) == 0; at += 3) ++characters;
    // A floor of more than 3000 bytes of the name: a message cut far too early would otherwise
    // pass, as it too could end at a character's start.
    EXPECT_GT(characters, 1000u);
    // The line end must follow the last whole character directly. This also proves that the
    // message was cut, since an uncut one would go on with a colon and the reason.
    ASSERT_EQ(run.err.compare(at, end.size(), end), 0) << run.err.substr(at, 40);
    at += end.size();
  }
  // Nothing may follow the second message, such as the rest of a name that was cut off.
  EXPECT_EQ(at, run.err.size());
}

// Options may follow the file, as with GNU tools.
TEST(D88List, TakesThePlanOptionAfterTheFile) {
  DiskImage disk = StandardDisk(40, 2, 16, 1);
  // Without track 76 the plan is not whole and the status is 1. The plain listing of such a disk
  // ends with 0, so a run that dropped the option after the file would show in its status as well
  // as in its text.
  disk.tracks[76].clear();
  const Bytes image = Serialize(disk);
  TempDir dir;
  const RunResult before = RunOnImage(D88LIST_PATH, image, {"--plan", "IMAGE"}, dir);
  ASSERT_EQ(before.status, 1);
  ASSERT_EQ(before.out.rfind("PROG    whole", 0), 0u) << before.out;
  const RunResult after = RunOnImage(D88LIST_PATH, image, {"IMAGE", "--plan"}, dir);
  EXPECT_EQ(after.status, before.status);
  EXPECT_EQ(after.out, before.out);
  EXPECT_EQ(after.err, "");
}

// A lone "-" is the file of that name, as GNU tools take it where it does
// not stand for standard input: no option.
TEST(D88List, ALoneDashIsTheFileSoNamed) {
  DiskImage disk;
  disk.tracks[7] = {PatternSector(1, 0, 1, 1)};
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("-"), Serialize(disk)));
  // The second case puts a dash on both sides of "--": before it the dash must not be read as an
  // option, after it it is a name like any other. Both mean the same file, listed twice under
  // headings.
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-"}, "images: 1\nimage 0: \"\" media 0x00\n  track 7: 1/0/1/1\n"},
      {{"-", "--", "-"},
       "==> - <==\nimages: 1\nimage 0: \"\" media 0x00\n  track 7: 1/0/1/1\n\n"
       "==> - <==\nimages: 1\nimage 0: \"\" media 0x00\n  track 7: 1/0/1/1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size());
    const RunResult run = RunProgram(D88LIST_PATH, c.args, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, Lines(c.out));
    EXPECT_EQ(run.err, "");
  }
}

#ifndef _WIN32
TEST(D88List, AFifoAmongTheFilesIsRefusedWithoutWaiting) {
  // Opening a FIFO that no one writes would wait for ever, and the files
  // after it would never be listed.
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  DiskImage disk;
  disk.tracks[7] = {PatternSector(1, 0, 1, 1)};
  ASSERT_TRUE(WriteFile(dir.File("disk.d88"), Serialize(disk)));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"fifo", "disk.d88"},
        std::vector<std::string>{"--json", "fifo", "disk.d88"}}) {
    SCOPED_TRACE(args[0]);
    const RunResult run = RunProgram(D88LIST_PATH, args, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "d88list: fifo is not a regular file (a FIFO)\n");
    // Two arguments are the plain form, three the one with --json, and each shows track 7 in its
    // own way. Finding it proves that the file after the FIFO was still listed, although the
    // status is 2.
    EXPECT_NE(run.out.find(args.size() == 2 ? "  track 7: 1/0/1/1\n" : "\"track\":7"),
              std::string::npos)
        << run.out;
  }
}
#endif

// Runs D88ListMain in this process with `args`, as the page runs it, with
// its two output streams in files of `dir`.
RunResult RunListHere(const TempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> words = {"d88list"};
  words.insert(words.end(), args.begin(), args.end());
  // The pointers lead into the strings of `words`, so `words` must not grow or change once they
  // are taken. The null at the end is what a main function may expect after its last argument.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  RunResult result;
  // Text the tests have already put in the buffer of stdout has to leave before descriptor 1
  // changes, or it would end up in the captured file.
  std::fflush(stdout);
  // Keeps the tests' own standard output under a second descriptor, as dup2 below closes the
  // first; it is put back from here after the run.
  const int saved = dup(1);
  const int out = open(dir.File("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (saved < 0 || out < 0 || dup2(out, 1) < 0) return result;
  close(out);
  result.err = CaptureStderr(
      dir, [&] { result.status = D88ListMain(static_cast<int>(words.size()), argv.data()); });
  // The run may leave text in the buffer, since returning from a function does not flush as the
  // end of a program does. It must go out while descriptor 1 is still the file: after the dup2 it
  // would land in the tests' output and be missing from the result.
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  result.out = ReadFileText(dir.File("stdout"));
  return result;
}

// The page runs d88list again and again in one process: each run says what
// the program run afresh says, whatever the runs before it read or wrote.
TEST(D88List, RunsAgainInTheSameProcessAsIfAfresh) {
  TempDir dir;
  const std::string whole = dir.File("whole.d88"), other = dir.File("other.d88");
  ASSERT_TRUE(WriteFile(whole, Serialize(StandardDisk(40, 2, 16, 1))));
  // Records of 512 bytes where the first file has the plan's: a cut of the
  // first file kept over would be drawn on them.
  DiskImage disk = StandardDisk(40, 2, 8, 2);
  // Eight records of 512 bytes fill a track with 4096 bytes, as sixteen of 256 do, so the two
  // disks differ in how the tracks are divided and not in size. The mark on one record gives the
  // map of this disk something the first file's does not have.
  disk.tracks[5][3].deleted = 0x10;
  ASSERT_TRUE(WriteFile(other, Serialize(disk)));
  const std::string missing = dir.File("missing.d88");
  // Neighbouring runs differ in form, files and outcome, so that a setting left over would show:
  // JSON before a map, colour before a plain listing, a missing file before good ones, and an
  // image number before a run without one. The order is part of the test.
  const std::vector<std::string> runs[] = {
      {"--json", "--plan", whole},
      {"--map", "--color=always", other},
      {missing, whole, other},
      {"--plan", other, whole},
      {"--json", "--image", "0", other, missing},
      {whole, "--map"},
  };
#ifndef _WIN32
  struct sigaction before {};
  // With a null new action this only reads the present setting. It is put back at the end because
  // an ignored signal stays ignored in programs started later.
  sigaction(SIGXFSZ, nullptr, &before);
#endif
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const RunResult afresh = RunProgram(D88LIST_PATH, args, dir.path());
    // A negative status is no normal exit, so there would be nothing to compare the run in this
    // process with.
    ASSERT_GE(afresh.status, 0);
    const RunResult here = RunListHere(dir, args);
    EXPECT_EQ(here.status, afresh.status);
    EXPECT_EQ(here.out, afresh.out);
    EXPECT_EQ(here.err, afresh.err);
  }
#ifndef _WIN32
  // The program's own setting stays out of the programs the tests start.
  sigaction(SIGXFSZ, &before, nullptr);
#endif
}

// --help in d88list, d88put and d88split alike: the usage, then every option
// on a line of its own, "--" among them, in lines that fit 79 columns; -h is
// the same.
TEST(HelpAndVersion, HelpShowsEveryOptionWithinSeventyNineColumns) {
  const struct {
    const char* program;
    std::string usage;
    std::vector<std::string> options;
    std::string statuses;  // the help's last lines
  } cases[] = {
      {D88LIST_PATH,
       "Usage: d88list [--plan | --map [--color=WHEN]] [--json] [--image N] IMAGE...\n",
       {"--plan", "--map", "--color=WHEN", "--json", "--image", "--", "-h, --help", "--version"},
       "Exit status: 0 all is well, 1 a file of the plan is not whole, 2 trouble;\n"
       "of several files, the worst.\n"},
      {D88PUT_PATH,
       "Usage: d88put [--force] [--dry-run] [--image N] [--from DIR] IMAGE [NAME...]\n",
       {"--force", "-n, --dry-run", "--image", "--from", "--", "-h, --help", "--version"},
       "Exit status: 0 the image holds the files (with --dry-run: they would be put),\n"
       "1 an error (the message says whether the image was replaced), 2 a usage\n"
       "error.\n"},
      {D88SPLIT_PATH,
       "Usage: d88split [--force] IMAGE [DIR]\n",
       {"--force", "--", "-h, --help", "--version"},
       "Exit status: 0 every image written, 1 a file not written, 2 a usage error.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    TempDir dir;
    const RunResult run = RunProgram(c.program, {"--help"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind(Lines(c.usage), 0), 0u) << run.out;
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each turn takes the text up to the next line end and moves `start` past it. Text after the
    // last line end is not added as a line; it leaves `start` short of the end of the output,
    // which the check below the loop reports.
    for (std::size_t end; (end = run.out.find(kNewline, start)) != std::string::npos;
         start = end + kNewline.size()) {
      lines.push_back(run.out.substr(start, end - start));
    }
    EXPECT_EQ(start, run.out.size()) << "the help does not end with a line end";
    for (const std::string& line : lines) EXPECT_LE(line.size(), 79u) << line;
    for (const std::string& option : c.options) {
      // The two spaces in front and the one behind pin the option to the start of a line and to
      // its full name. Without them "--" would be found in any long option, and --plan in the
      // usage line.
      const bool listed = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.rfind("  " + option + " ", 0) == 0;
      });
      EXPECT_TRUE(listed) << option << " has no line of its own";
    }
    const std::string statuses = Lines(c.statuses);
    // The smaller of the two lengths keeps the start from going below zero: with 50 bytes of
    // output and 120 expected, 50 - 50 = 0 compares the whole output and fails plainly, where 50 -
    // 120 would wrap to a huge position and make substr throw.
    EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), statuses.size())), statuses);
    const RunResult shortForm = RunProgram(c.program, {"-h"}, dir.path());
    EXPECT_EQ(shortForm.status, 0);
    EXPECT_EQ(shortForm.out, run.out);
    EXPECT_EQ(shortForm.err, "");
  }
}

#ifdef __linux__
// The numbers (counted from 1 among the calls named `name`) of the traced
// calls of that name that `match` picks.
template <typename Match>
std::vector<int> NumbersOf(const std::vector<TracedCall>& traced, const std::string& name,
                           Match match) {
  std::vector<int> numbers;
  int count = 0;
  for (const TracedCall& call : traced) {
    if (call.name != name) continue;
    // Counts every call of the name before `match` is asked, because strace's when= counts them
    // all too. If the loader makes reads 1 and 2 and the third is the wanted one, the result is 3,
    // not 1. A number holds for a later run only if that run makes the same calls in the same
    // order.
    ++count;
    if (match(call)) numbers.push_back(count);
  }
  return numbers;
}

TEST(D88List, AnImageHeaderThatCannotBeReadIsTrouble) {
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  // The first image is larger than the reader's buffer, so that the listing
  // reads its header from the file again after the search for the others.
  DiskImage first = StandardDisk(40, 2, 16, 1);
  first.name = "FIRST";
  DiskImage second;
  second.name = "SECOND";
  second.tracks[7] = {PatternSector(200, 255, 0, 3)};
  const Bytes firstBytes = Serialize(first);
  ASSERT_GT(firstBytes.size(), static_cast<std::size_t>(ByteFile::kBufferSize));
  TempDir dir;
  const std::string image = dir.File("disk.d88");
  ASSERT_TRUE(WriteFile(image, Concat({firstBytes, Serialize(second)})));
  // An image starts with its name, and strace shows a buffer as a quoted string, so the quote
  // before FIRST picks only the reads that begin exactly at this header.
  const std::vector<int> reads = NumbersOf(
      TraceCalls("read", D88LIST_PATH, {image}, dir), "read",
      [](const TracedCall& call) { return call.args.find("\"FIRST") != std::string::npos; });
  // The first of these reads belongs to the search for images and must succeed, or there would be
  // no list to print. The second is the listing's own, and that is the one made to fail.
  ASSERT_GE(reads.size(), 2u) << "the trace shows the first header read once only";

  const RunResult run =
      RunUnderStrace({"trace=read", "inject=read:error=EIO:when=" + std::to_string(reads[1])},
                     D88LIST_PATH, {image}, dir);
  EXPECT_EQ(run.status, 2);
  // The count is still 2 and the second image is listed in full: one unreadable header costs only
  // its own image. The status alone tells of the trouble, as standard error stays empty.
  EXPECT_EQ(run.out,
            "images: 2\n"
            "image 0: unreadable\n"
            "image 1: \"SECOND\" media 0x00\n"
            "  track 7: 200/255/0/3\n");
  EXPECT_EQ(run.err, "");
}
TEST(D88List, ATrackThatCannotBeReadIsTroubleInEveryForm) {
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  // No cut finds its track, so every read after the header's is the
  // listing's; the records fill the reader's buffer more than once.
  DiskImage disk = StandardDisk(36, 2, 16, 1);
  // Leaves tracks 18 to 71. Thirty-six cylinders of two sides end at track 71, just before 72,
  // where the plan's MUS00 starts.
  for (int track = 0; track < 18; ++track) disk.tracks.erase(track);
  disk.name = "MIDDLE";
  TempDir dir;
  const std::string image = dir.File("disk.d88");
  ASSERT_TRUE(WriteFile(image, Serialize(disk)));
  const std::string unreadable = "unreadable";
  const std::string jsonUnreadable = "\"error\":\"unreadable\"";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{image}, std::vector<std::string>{"--json", image},
        std::vector<std::string>{"--map", "--color=never", image}}) {
    SCOPED_TRACE(args[0]);
    bool header = false;
    const std::vector<int> reads =
        NumbersOf(TraceCalls("read", D88LIST_PATH, args, dir), "read", [&](const TracedCall& call) {
          // Taken before `header` is updated, so the read that brings the header is not picked
          // itself, only those after it. A result of 0 is the end of the file and holds no track,
          // so failing it would test nothing.
          const bool after = header && call.result > 0;
          header = header || call.args.find("\"MIDDLE") != std::string::npos;
          return after;
        });
    ASSERT_FALSE(reads.empty()) << "the records are all read with the header";
    const RunResult good = RunProgram(D88LIST_PATH, args, dir.path());
    // The map reports on the plan's files, none of which is whole on this disk, so even its good
    // run ends with 1. The listing and the JSON without --plan do not judge them.
    ASSERT_EQ(good.status, args[0] == "--map" ? 1 : 0);
    const RunResult run =
        RunUnderStrace({"trace=read", "inject=read:error=EIO:when=" + std::to_string(reads[0])},
                       D88LIST_PATH, args, dir);
    EXPECT_EQ(run.status, 2);
    // The track the failed read held says so in place of its records, and
    // on standard error; all else is as in a good run.
    std::size_t at = 0;
    while (at < run.out.size() && at < good.out.size() && run.out[at] == good.out[at]) ++at;
    // The expected track is not known beforehand, as it depends on where the buffer ended. It is
    // read from the output instead: `at` is the first byte where the two runs differ, and the
    // track's number stands shortly before it.
    const std::size_t named = run.out.rfind("\"track\":", at);
    // The key "track": is 8 characters long, so the number starts 8 after it in JSON. In the text
    // forms it is the first digit after the last line end, as in "  track 30: unreadable". Either
    // way atoi stops at the first character that is no digit.
    const std::size_t number = args[0] == "--json"
                                   ? named + 8
                                   : run.out.find_first_of("0123456789", run.out.rfind('\n', at));
    const std::string failed = std::to_string(std::atoi(run.out.c_str() + number));
    EXPECT_EQ(run.err,
              "d88list: cannot read track " + failed + " of " + image + ": Input/output error\n");
    if (args[0] == "--json") {
      // "records" and "error" share their opening quote, so the first difference lies one byte
      // inside the key. One step back puts `at` on the quote, where the comparisons of whole keys
      // below start.
      if (at > 0 && run.out[at - 1] == '"') --at;  // both go on with a key
      EXPECT_EQ(good.out.compare(at, 11, "\"records\":["), 0) << good.out.substr(at, 40);
      EXPECT_EQ(run.out.compare(at, jsonUnreadable.size(), jsonUnreadable), 0)
          << run.out.substr(at, 40);
      const std::string rest = run.out.substr(std::min(run.out.size(), at + jsonUnreadable.size()));
      // In the good run the track's records end with "]}". The + 1 skips the bracket and keeps the
      // brace, which is also what follows the error in the failed run, so both remainders start
      // alike. If the pair is not found, the whole text is compared and the check fails without an
      // exception.
      const std::size_t track = good.out.find("]}", at);
      EXPECT_TRUE(good.out.substr(track == std::string::npos ? 0 : track + 1) == rest)
          << "the rest differs from a good run's";
    } else {
      const std::size_t line = run.out.rfind('\n', at) + 1;
      const std::size_t end = run.out.find('\n', at);
      // The word must fill the line from the first difference to its end, so no record may be
      // listed before or after it.
      EXPECT_EQ(run.out.compare(at, end - at, unreadable), 0) << run.out.substr(line, 80);
      EXPECT_EQ(
          run.out.compare(line, 6, "track ") == 0 || run.out.compare(line, 8, "  track ") == 0,
          true);
      EXPECT_TRUE(good.out.substr(good.out.find('\n', at)) == run.out.substr(end))
          << "the rest differs from a good run's";
    }
  }
}
TEST(D88List, AFailedReadInACutsTrackIsTroubleInEveryForm) {
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  // Track 72 lies beyond the reader's first buffer: MUS00's run is the
  // first to read it, in every form that reads the cuts.
  TempDir dir;
  const std::string image = dir.File("disk.d88");
  ASSERT_TRUE(WriteFile(image, Serialize(StandardDisk(40, 2, 16, 1))));
  const std::string err = "d88list: cannot read track 72 of " + image + ": Input/output error\n";
  // The text forms must give the reason on the line of the file that needed the track. For JSON
  // the text is empty, which below means that the output is only parsed.
  const struct {
    std::vector<std::string> args;
    std::string says;  // in standard output
  } forms[] = {
      {{"--plan", image},
       "MUS00   none    0/16  track 72 from 36/0/1/1: track 72 cannot be read: Input/output "
       "error\n"},
      {{"--map", "--color=never", image},
       "MUS00 none: track 72 cannot be read: Input/output error\n"},
      {{"--json", "--plan", image}, ""},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.args[0] + " " + form.args[1]);
    const std::vector<int> reads = NumbersOf(
        TraceCalls("read", D88LIST_PATH, form.args, dir), "read", [](const TracedCall& call) {
          // The test records carry their own place as text. Track 72 is cylinder 72 / 2 = 36, head
          // 0, so this text marks the start of its first record, and the read that brought it is
          // the one to fail.
          return call.args.find("C036 H0 R01 L00") != std::string::npos;
        });
    ASSERT_FALSE(reads.empty()) << "the trace shows no read of track 72";
    const RunResult run =
        RunUnderStrace({"trace=read", "inject=read:error=EIO:when=" + std::to_string(reads[0])},
                       D88LIST_PATH, form.args, dir);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, err);
    if (form.says.empty()) {
      ParseListing(run.out);
    } else {
      EXPECT_NE(run.out.find(form.says), std::string::npos) << run.out;
    }
  }
}
TEST(D88List, ReadsTheDisksOfAFileByTheirHeadersAlone) {
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  // Six disks, each larger than the reader's buffer; the headers of all are
  // listed and the tracks of one. The file is asked for no more than a
  // header at any disk's start but the first's.
  std::vector<Bytes> disks;
  // The offset of each disk in the joined file, counted from the serialized sizes, so that a read
  // can be told to begin at a disk's start.
  std::vector<long> starts;
  long size = 0;
  for (int i = 0; i < 6; ++i) {
    disks.push_back(Serialize(StandardDisk(40, 2, 16, 1)));
    starts.push_back(size);
    size += static_cast<long>(disks.back().size());
  }
  TempDir dir;
  const std::string image = dir.File("disks.d88");
  ASSERT_TRUE(WriteFile(image, Concat(disks)));
  // The trace is replayed: `fd` is the descriptor the image was opened as, and `at` the position
  // in the file before the call in hand.
  long fd = -1;
  long at = 0;
  int headers = 0;
  for (const TracedCall& call : TraceCalls("openat,lseek,read", D88LIST_PATH,
                                           {"--json", "--plan", "--image", "2", image}, dir)) {
    if (call.name == "openat" && call.args.find(image) != std::string::npos) fd = call.result;
    // The comma belongs to the match: without it descriptor 3 would also pick calls on 30. Calls
    // before the image is opened are passed over, since the same number may have served another
    // file.
    if (fd < 0 || call.args.rfind(std::to_string(fd) + ",", 0) != 0) continue;
    // lseek returns the new position from the start of the file, whichever way the move was asked
    // for, so its arguments need no reading.
    if (call.name == "lseek") at = call.result;
    if (call.name != "read") continue;
    // Position 0 is left out because the first disk's header comes with a full buffer. A read at
    // any later start must ask for a header and no more; its size is the last argument, after the
    // last comma.
    if (at > 0 && std::find(starts.begin(), starts.end(), at) != starts.end()) {
      ++headers;
      const long asked = std::strtol(call.args.c_str() + call.args.rfind(',') + 1, nullptr, 10);
      EXPECT_EQ(asked, kImageHeaderSize) << "at " << at;
    }
    // Only bytes really read move the position; a failed read or the end of the file leaves it
    // where it was.
    at += call.result > 0 ? call.result : 0;
  }
  ASSERT_GE(fd, 0) << "the trace shows no open of the file";
  // Six disks less the first make five. Without this count the test would pass if no read ever
  // began at a disk's start.
  EXPECT_GE(headers, 5) << "the trace shows no read of some disk's header";
}
TEST(D88List, AHeaderReadThatFailsForTheNotesMakesNoNote) {
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  // The notes read the last image's header again, after the first image
  // has filled the reader's buffer; a failed read of it is no chain of disk
  // sizes that ends at 0.
  DiskImage first = StandardDisk(40, 2, 16, 1);
  first.name = "FIRST";
  DiskImage second;
  second.name = "SECOND";
  second.tracks[7] = {PatternSector(3, 1, 1, 1)};
  TempDir dir;
  const std::string image = dir.File("disk.d88");
  ASSERT_TRUE(WriteFile(image, Concat({Serialize(first), Serialize(second)})));
  const std::vector<std::string> args = {"--plan", image};
  const std::vector<int> reads = NumbersOf(
      TraceCalls("read", D88LIST_PATH, args, dir), "read",
      [](const TracedCall& call) { return call.args.find("\"SECOND") != std::string::npos; });
  ASSERT_GE(reads.size(), 2u) << "the trace shows the last header read once only";
  const RunResult good = RunProgram(D88LIST_PATH, args, dir.path());
  ASSERT_EQ(good.status, 0);
  // Starts at 1 because the first read of this header belongs to the search for images, which
  // needs it. Each later one is failed in a run of its own, and the plan must come out as in the
  // good run, with the same status.
  for (std::size_t i = 1; i < reads.size(); ++i) {
    const RunResult run =
        RunUnderStrace({"trace=read", "inject=read:error=EIO:when=" + std::to_string(reads[i])},
                       D88LIST_PATH, args, dir);
    EXPECT_EQ(run.status, good.status);
    EXPECT_EQ(run.out, good.out);
  }
}
TEST(D88List, AFileWhoseFirstReadFailsIsTrouble) {
  // An I/O error is no file without images, nor one too short for a header.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  TempDir dir;
  const std::string image = dir.File("disk.d88");
  ASSERT_TRUE(WriteFile(image, Serialize(StandardDisk(40, 2, 16, 1))));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{image}, std::vector<std::string>{"--plan", image}}) {
    SCOPED_TRACE(args.size() == 1 ? "the listing" : "the plan");
    const std::vector<int> reads = NumbersOf(
        TraceCalls("read", D88LIST_PATH, args, dir), "read",
        [](const TracedCall& call) { return call.args.find("\"TESTDISK") != std::string::npos; });
    ASSERT_FALSE(reads.empty()) << "the trace shows no read of the header";
    const RunResult run =
        RunUnderStrace({"trace=read", "inject=read:error=EIO:when=" + std::to_string(reads[0])},
                       D88LIST_PATH, args, dir);
    EXPECT_EQ(run.status, 2);
    // With no header read there is nothing to print, not even "images: 0", which would pass the
    // failure off as an empty file. Both forms give the same single message.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "d88list: cannot read " + image + ": Input/output error\n");
  }
}
#endif

#ifndef _WIN32
TEST(D88List, FailsWhenTheListingCannotBeWritten) {
  // The listing of this disk fills the output buffer several times, so that
  // a failing first write is followed by good ones; the plan is one write.
  // Past a file size limit (8 blocks: 4 or 8 KiB) the listing and the JSON
  // would end the run with SIGXFSZ, leaving a cut-short file without a word.
  enum class Fault { kFullDevice, kFirstWriteFails, kSizeLimit };
  // The rows that need strace stand last: where it is missing, GTEST_SKIP leaves the whole test
  // and not just the row, so the others have to run first. The reason is the system's text for the
  // error each fault causes.
  const struct {
    const char* what;
    std::vector<std::string> args;
    Fault fault;
    std::string reason;
  } cases[] = {
      {"listing to a full device", {"IMAGE"}, Fault::kFullDevice, "No space left on device"},
      {"plan to a full device", {"--plan", "IMAGE"}, Fault::kFullDevice, "No space left on device"},
      {"listing past a file size limit", {"IMAGE"}, Fault::kSizeLimit, "File too large"},
      {"JSON listing past a file size limit",
       {"--json", "IMAGE"},
       Fault::kSizeLimit,
       "File too large"},
#ifdef __linux__
      {"listing whose first write fails", {"IMAGE"}, Fault::kFirstWriteFails, "Input/output error"},
      {"plan whose first write fails",
       {"--plan", "IMAGE"},
       Fault::kFirstWriteFails,
       "Input/output error"},
#endif
  };
  const char* emulator = std::getenv("D88_EMULATOR");
  // An emulator variable that is set but empty counts as none.
  const bool native = emulator == nullptr || *emulator == '\0';
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("disk.d88"), Serialize(StandardDisk(40, 2, 16, 1))));
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a == "IMAGE" ? dir.File("disk.d88") : a);
    RunResult run;
    if (c.fault == Fault::kFullDevice) {
      run = RunProgram(D88LIST_PATH, args, dir.path(), "/dev/full");
    } else if (c.fault == Fault::kSizeLimit) {
      if (!native) continue;  // the limit is set by a shell
      run = RunUnderFileSizeLimit(8, D88LIST_PATH, args, dir.path(), dir.File("out"));
    } else {
#ifdef __linux__
      if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
      // Descriptor 1 is standard output. Writes to other descriptors are not picked but still
      // counted, so the number fits what strace counts when it fails the call.
      const std::vector<int> writes =
          NumbersOf(TraceCalls("write", D88LIST_PATH, args, dir), "write",
                    [](const TracedCall& call) { return call.args.rfind("1, ", 0) == 0; });
      ASSERT_FALSE(writes.empty()) << "the trace shows no write of the listing";
      run = RunUnderStrace(
          {"trace=write", "inject=write:error=EIO:when=" + std::to_string(writes[0])}, D88LIST_PATH,
          args, dir);
#endif
    }
    // A run ended by SIGXFSZ would show its signal here; the write has to fail as an ordinary
    // error that the program can report.
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "d88list: cannot write the listing: " + c.reason + "\n");
  }
}
#endif

// A reader that took what it wanted and went, as `d88list --plan X | head -2`
// does, ends the run without a word: on Windows, where the write fails, with
// the status the run would have had.
TEST(ClosedPipe, EndsTheRunQuietly) {
  // The missing track gives the plan a status of 1, so the Windows check can tell the run's own
  // status from both success and a failed write, which is 2.
  DiskImage damaged = StandardDisk(40, 2, 16, 1);
  damaged.tracks[76].clear();
  const struct {
    const char* what;
    const char* program;
    Bytes image;
    std::vector<std::string> args;  // "IMAGE" stands for the image's path
    int status;                     // on Windows
    int posixStatus;                // -1: ended by SIGPIPE
  } cases[] = {
      {"the plan of a damaged disk", D88LIST_PATH, Serialize(damaged), {"--plan", "IMAGE"}, 1, -1},
      {"the listing", D88LIST_PATH, Serialize(damaged), {"IMAGE"}, 0, -1},
      {"--version", D88LIST_PATH, {}, {"--version"}, 0, -1},
      // d88put replaces the image: no signal may end it, nor read as a failure.
      {"d88put's report", D88PUT_PATH, Serialize(StandardDisk(40, 2, 16, 1)), {"IMAGE"}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string image = dir.File("disk.d88");
    ASSERT_TRUE(WriteFile(image, c.image));
    // 16128 bytes are 63 records of 256. d88put is given no names, so PROG is laid in the folder
    // it runs in for it to pick up. The image has to hold other bytes than these, or the check
    // that it was replaced could not tell.
    Bytes prog(16128, 0x50);
    ASSERT_TRUE(WriteFile(dir.File("PROG"), prog));
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a == "IMAGE" ? image : a);
    const RunResult run = RunProgram(c.program, args, dir.path(), "", Capture::kClosedPipe);
#ifdef _WIN32
    EXPECT_EQ(run.status, c.status);
#else
    EXPECT_EQ(run.status, c.posixStatus);
#endif
    EXPECT_EQ(run.err, "");
    // One side is made a string so that the texts are compared and not two pointers. Silence and
    // status 0 would also fit a run that stopped before its work, so the image itself must have
    // changed.
    if (c.program == std::string(D88PUT_PATH)) {
      EXPECT_TRUE(ReadFileText(image) != std::string(c.image.begin(), c.image.end()))
          << "the image was not replaced";
    }
  }
}

// --help (-h) and --version stand alone, in d88list, d88put and d88split alike.
TEST(HelpAndVersion, AreUsageErrorsAmongOtherArguments) {
  const std::string list =
      "Usage: d88list [--plan | --map [--color=WHEN]] [--json] [--image N] IMAGE...\n";
  const std::string put =
      "Usage: d88put [--force] [--dry-run] [--image N] [--from DIR] IMAGE [NAME...]\n";
  // The options are tried before and after the file, together with another option, and with each
  // other, so that neither place nor company makes one of them win.
  const struct {
    const char* program;
    std::vector<std::string> args;  // "IMAGE" stands for the image's path
    std::string err;
  } cases[] = {
      {D88LIST_PATH, {"--version", "IMAGE"}, list},
      {D88LIST_PATH, {"--help", "IMAGE"}, list},
      {D88LIST_PATH, {"IMAGE", "--help"}, list},
      {D88LIST_PATH, {"--plan", "--version"}, list},
      {D88LIST_PATH, {"--help", "--version"}, list},
      {D88PUT_PATH, {"--help", "IMAGE"}, put},
      {D88PUT_PATH, {"--version", "IMAGE"}, put},
      {D88PUT_PATH, {"--force", "--help"}, put},
      {D88PUT_PATH, {"--version", "--help"}, put},
      {D88PUT_PATH, {"IMAGE", "--version"}, put},
      {D88PUT_PATH, {"IMAGE", "PROG", "--help"}, put},
      {D88LIST_PATH, {"-h", "IMAGE"}, list},
      {D88PUT_PATH, {"IMAGE", "-h"}, put},
      {D88SPLIT_PATH, {"IMAGE", "-h"}, "Usage: d88split [--force] IMAGE [DIR]\n"},
  };
  // A whole, readable disk, so the status 2 can only come from the arguments and not from the
  // file.
  const Bytes image = Serialize(StandardDisk(40, 2, 16, 1));
  for (const auto& c : cases) {
    std::string what = c.program;
    for (const std::string& a : c.args) what += " " + a;
    SCOPED_TRACE(what);
    TempDir dir;
    const RunResult run = RunOnImage(c.program, image, c.args, dir);
    EXPECT_EQ(run.status, 2);
    // Neither the help nor the version may appear, as a caller that reads standard output would
    // take it for the answer.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, Lines(c.err));
  }
}

#ifndef _WIN32
TEST(HelpAndVersion, FailWhenTheAnswerCannotBeWritten) {
  const struct {
    const char* program;
    const char* option;
    // The values differ because d88put keeps 2 for usage errors and has 1 for all others, while in
    // d88list 2 stands for any trouble.
    int status;  // each program's status for output it could not write
  } cases[] = {
      {D88LIST_PATH, "--help", 2},
      {D88LIST_PATH, "--version", 2},
      {D88PUT_PATH, "--help", 1},
      {D88PUT_PATH, "--version", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.option);
    TempDir dir;
    const RunResult run = RunProgram(c.program, {c.option}, dir.path(), "/dev/full");
    EXPECT_EQ(run.status, c.status);
    // The message starts with the bare program name, so the folder is cut off the path. Adding 2
    // to the option skips its dashes: "--help" gives "cannot write the help".
    const std::string name = std::filesystem::path(c.program).filename().string();
    EXPECT_EQ(run.err,
              name + ": cannot write the " + (c.option + 2) + ": No space left on device\n");
  }
}

// A run whose output could not be written leaves the process's standard
// output marked as failed: the next run of a program in the process, whose
// output can be written, says what a fresh process says.
TEST(HelpAndVersion, AWriteThatFailedInTheRunBeforeIsNoFailureOfTheNext) {
  // The same program is given twice: as a function to call in this process and as a path to start
  // afresh for comparison.
  const struct {
    int (*main)(int, char*[]);
    const char* program;
    std::vector<std::string> args;
  } cases[] = {
      {D88ListMain, D88LIST_PATH, {"disk.d88"}},
      {D88PutMain, D88PUT_PATH, {"--version"}},
      {D88SplitMain, D88SPLIT_PATH, {"--version"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("disk.d88"), Serialize(StandardDisk(40, 2, 16, 1))));
    std::vector<std::string> words = {"program"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    // This run comes first on purpose: /dev/full refuses every write, and the error it leaves on
    // the shared stdout is what the later run must not take for its own. The two checks below make
    // sure that the write really failed, as the test would otherwise prove nothing.
    const RunResult full = RunInProcess(c.main, words, dir, "/dev/full");
    EXPECT_NE(full.status, 0);
    EXPECT_NE(full.err.find(": cannot write the "), std::string::npos) << full.err;
    const RunResult afresh = RunProgram(c.program, c.args, dir.path());
    ASSERT_EQ(afresh.status, 0) << afresh.err;
    // Same function and arguments, now with output that can be written. The error mark has to be
    // gone before this run judges its own writes, or it would end with a failure although all its
    // text arrived.
    const RunResult next = RunInProcess(c.main, words, dir);
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(next.err, "");
    EXPECT_EQ(next.out, afresh.out);
  }
}
#endif

}  // namespace
