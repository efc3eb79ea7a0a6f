// d88list run as a program on images built here.
#include <gtest/gtest.h>

#include <optional>

#include "diskimage/byte_file.h"
#include "tests/test_support.h"

namespace {

std::string IdLine(int track, int c, int h, std::initializer_list<int> rs) {
  std::string line = "  track " + std::to_string(track) + ":";
  for (int r : rs)
    line += " " + std::to_string(c) + "/" + std::to_string(h) + "/" + std::to_string(r) + "/1";
  return line + "\n";
}

std::vector<ProgramCase> Cases() {
  std::vector<ProgramCase> cases;
  {
    DiskImage first;
    first.name = "DISKNAME";
    first.mediaType = 0x10;
    first.tracks[0] = StandardTrack(0, 0, 3, 1);
    first.tracks[1] = StandardTrack(0, 1, 16, 1, true);
    first.tracks[163] = StandardTrack(81, 1, 2, 1);
    DiskImage second;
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
    disk.tracks[75].resize(3);
    disk.tracks[76].clear();
    disk.mediaType = 0xAB;
    std::string out = "images: 1\nimage 0: \"TESTDISK\" media 0xAB\n";
    for (int t = 0; t < 80; ++t) {
      if (t == 76) continue;
      out += t == 75
                 ? IdLine(t, 37, 1, {1, 2, 3})
                 : IdLine(t, t / 2, t % 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    }
    cases.push_back({"short and absent tracks", Serialize(disk), {"IMAGE"}, 0, out, ""});
  }
  {
    DiskImage disk;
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
  cases.push_back({"empty file", Bytes{}, {"IMAGE"}, 0, "images: 0\n", ""});
  const std::string usage = "Usage: d88list [--plan] IMAGE\n";
  cases.push_back({"no argument", std::nullopt, {}, 2, "", usage});
  cases.push_back({"two arguments", Bytes{}, {"IMAGE", "IMAGE"}, 2, "", usage});
  cases.push_back({"--plan alone", Bytes{}, {"--plan"}, 2, "", usage});
  cases.push_back({"an unknown option", Bytes{}, {"-p", "IMAGE"}, 2, "", usage});
  cases.push_back({"--plan twice", Bytes{}, {"--plan", "--plan", "IMAGE"}, 2, "", usage});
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
  cases.push_back({"a file in the way of the path",
                   Bytes{},
                   {"disk.d88/disk.d88"},
                   2,
                   "",
                   "d88list: cannot open disk.d88/disk.d88: Not a directory\n"});
  cases.push_back(
      {"a directory", std::nullopt, {"."}, 2, "", "d88list: cannot open .: Is a directory\n"});
#endif
  return cases;
}

TEST(D88List, ListsImagesAndTracks) { RunCases(D88LIST_PATH, Cases()); }

TEST(D88List, HelpGoesToStandardOutput) {
  TempDir dir;
  const RunResult run = RunProgram(D88LIST_PATH, {"--help"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind(Lines("Usage: d88list [--plan] IMAGE\n"), 0), 0u) << run.out;
  EXPECT_NE(run.out.find("--plan"), std::string::npos);
  EXPECT_EQ(run.err, "");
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
  const std::vector<int> reads = NumbersOf(
      TraceCalls("read", D88LIST_PATH, {image}, dir), "read",
      [](const TracedCall& call) { return call.args.find("\"FIRST") != std::string::npos; });
  ASSERT_GE(reads.size(), 2u) << "the trace shows the first header read once only";

  const RunResult run =
      RunUnderStrace({"trace=read", "inject=read:error=EIO:when=" + std::to_string(reads[1])},
                     D88LIST_PATH, {image}, dir);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out,
            "images: 2\n"
            "image 0: unreadable\n"
            "image 1: \"SECOND\" media 0x00\n"
            "  track 7: 200/255/0/3\n");
  EXPECT_EQ(run.err, "");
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
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "d88list: cannot read " + image + ": Input/output error\n");
  }
}
#endif

#ifndef _WIN32
TEST(D88List, FailsWhenTheListingCannotBeWritten) {
  // The listing of this disk fills the output buffer several times, so that
  // a failing first write is followed by good ones; the plan is one write.
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool injected;  // the first write fails with EIO; else all go to a full device
    std::string reason;
  } cases[] = {
      {"listing to a full device", {"IMAGE"}, false, "No space left on device"},
      {"plan to a full device", {"--plan", "IMAGE"}, false, "No space left on device"},
#ifdef __linux__
      {"listing whose first write fails", {"IMAGE"}, true, "Input/output error"},
      {"plan whose first write fails", {"--plan", "IMAGE"}, true, "Input/output error"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("disk.d88"), Serialize(StandardDisk(40, 2, 16, 1))));
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a == "IMAGE" ? dir.File("disk.d88") : a);
    RunResult run;
    if (!c.injected) {
      run = RunProgram(D88LIST_PATH, args, dir.path(), "/dev/full");
    } else {
#ifdef __linux__
      if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
      const std::vector<int> writes =
          NumbersOf(TraceCalls("write", D88LIST_PATH, args, dir), "write",
                    [](const TracedCall& call) { return call.args.rfind("1, ", 0) == 0; });
      ASSERT_FALSE(writes.empty()) << "the trace shows no write of the listing";
      run = RunUnderStrace(
          {"trace=write", "inject=write:error=EIO:when=" + std::to_string(writes[0])}, D88LIST_PATH,
          args, dir);
#endif
    }
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "d88list: cannot write the listing: " + c.reason + "\n");
  }
}
#endif

// --help and --version stand alone, in d88list and d88put alike.
TEST(HelpAndVersion, AreUsageErrorsAmongOtherArguments) {
  const std::string list = "Usage: d88list [--plan] IMAGE\n";
  const std::string put = "Usage: d88put [--force] IMAGE [NAME...]\n";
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
      {D88PUT_PATH,
       {"IMAGE", "--version"},
       "d88put: --version is not one of the nine files (PROG, DRIVER, SUBMUS, MUS00 to MUS05)\n"},
  };
  const Bytes image = Serialize(StandardDisk(40, 2, 16, 1));
  for (const auto& c : cases) {
    std::string what = c.program;
    for (const std::string& a : c.args) what += " " + a;
    SCOPED_TRACE(what);
    TempDir dir;
    const RunResult run = RunOnImage(c.program, image, c.args, dir);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, Lines(c.err));
  }
}

#ifndef _WIN32
TEST(HelpAndVersion, FailWhenTheAnswerCannotBeWritten) {
  const struct {
    const char* program;
    const char* option;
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
  }
}
#endif

}  // namespace
