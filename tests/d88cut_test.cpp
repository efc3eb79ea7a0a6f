// d88cut run as a program on images built here, in a fresh folder each time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "tests/plan_table.h"
#include "tests/test_support.h"
#include "tool/common/cut_plan.h"
#include "tool/d88cut/cutter.h"

namespace {

const std::string kOpenFailure =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB"
    "\x82\xDC\x82\xB9\x82\xF1.\n";

std::string Program() { return D88CUT_PATH; }

Bytes Padded(Bytes bytes, std::size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

using Files = std::vector<std::pair<std::string, Bytes>>;

// What the plan cuts from a disk of 40 or more cylinders with 16 sectors of
// 256 bytes on both heads.
Files StandardFiles() {
  Files files;
  for (const PlanRow& row : kPlanRows) {
    Bytes bytes;
    for (const PlanSector& s : PlanSectors(row)) {
      const Bytes data = SectorPattern(s.c, s.h, s.r, 256);
      bytes.insert(bytes.end(), data.begin(), data.end());
    }
    files.push_back({row.name, bytes});
  }
  return files;
}

std::string LinesFor(const Files& files) {
  std::string out;
  for (const auto& file : files) out += "cutting ... " + file.first + "\n";
  return out;
}

Files Without(Files files, const std::string& name) {
  Files kept;
  for (auto& file : files) {
    if (file.first != name) kept.push_back(std::move(file));
  }
  return kept;
}

Files Replacing(Files files, const std::string& name, Bytes bytes) {
  for (auto& file : files) {
    if (file.first == name) file.second = std::move(bytes);
  }
  return files;
}

// Checks that the folder holds exactly `files` of the plan's names, byte for byte.
void ExpectFiles(const TempDir& dir, const Files& files) {
  for (const PlanRow& row : kPlanRows) {
    const char* name = row.name;
    SCOPED_TRACE(name);
    const Bytes* want = nullptr;
    for (const auto& file : files) {
      if (file.first == name) want = &file.second;
    }
    Bytes got;
    const bool exists = ReadFileBytes(dir.File(name), got);
    ASSERT_EQ(exists, want != nullptr);
    if (want != nullptr) {
      ASSERT_EQ(got.size(), want->size());
      EXPECT_TRUE(got == *want) << "contents differ";
    }
  }
}

// Checks that each of `files` is in the folder, byte for byte; the plan's
// other names may hold anything.
void ExpectWritten(const TempDir& dir, const Files& files) {
  for (const auto& file : files) {
    SCOPED_TRACE(file.first);
    Bytes got;
    ASSERT_TRUE(ReadFileBytes(dir.File(file.first), got));
    EXPECT_TRUE(got == file.second);
  }
}

struct CutCase {
  const char* what;
  std::optional<Bytes> image;     // written as "disk.d88" when given
  std::vector<std::string> args;  // "IMAGE" stands for the image's path
  int status;
  Files files;
  std::string err;
};

std::vector<CutCase> Cases() {
  const Files standard = StandardFiles();
  std::vector<CutCase> cases;
  cases.push_back(
      {"standard disk", Serialize(StandardDisk(40, 2, 16, 1)), {"IMAGE"}, 0, standard, ""});
  cases.push_back({"records stored out of order",
                   Serialize(StandardDisk(40, 2, 16, 1, true)),
                   {"IMAGE"},
                   0,
                   standard,
                   ""});
  {
    const Bytes second = Serialize(StandardDisk(1, 1, 1, 1));
    cases.push_back({"only the first image is cut",
                     Concat({Serialize(StandardDisk(39, 2, 16, 1)), second}),
                     {"IMAGE"},
                     0,
                     standard,
                     ""});
  }
  cases.push_back({"empty file", Bytes{}, {"IMAGE"}, 0, {}, ""});
  cases.push_back({"shorter than a header", Bytes(100, 0x5A), {"IMAGE"}, 0, {}, ""});
  cases.push_back({"a header with no tracks", Serialize(DiskImage{}), {"IMAGE"}, 0, {}, ""});
  {
    DiskImage disk = StandardDisk(40, 2, 16, 1);
    disk.tracks[5].clear();
    cases.push_back(
        {"track 5 absent", Serialize(disk), {"IMAGE"}, 0, Without(standard, "DRIVER"), ""});
  }
  {
    DiskImage disk = StandardDisk(40, 2, 16, 1);
    disk.tracks[0].resize(1);
    cases.push_back({"track 0 holds sector 1 only",
                     Serialize(disk),
                     {"IMAGE"},
                     0,
                     Without(standard, "PROG"),
                     ""});
  }
  {
    // MUS02 fills the buffer before MUS03 breaks off: what follows the break
    // must be zero, apart from the short sector's own bytes.
    DiskImage disk = StandardDisk(40, 2, 16, 1);
    disk.tracks[75].resize(4);
    disk.tracks[75][3].data.resize(100);
    Bytes mus03 = RunPattern({{37, 1, 1, 3}});
    const Bytes partial = SectorPattern(37, 1, 4, 100);
    mus03.insert(mus03.end(), partial.begin(), partial.end());
    cases.push_back({"MUS03 breaks off at a short sector",
                     Serialize(disk),
                     {"IMAGE"},
                     0,
                     Replacing(standard, "MUS03", Padded(mus03, 2048)),
                     ""});
  }
  {
    DiskImage disk = StandardDisk(40, 2, 16, 1);
    disk.tracks[2].clear();
    cases.push_back({"PROG breaks off at a missing track",
                     Serialize(disk),
                     {"IMAGE"},
                     0,
                     Replacing(standard, "PROG",
                               Padded(RunPattern({{0, 0, 2, 16}, {0, 1, 1, 16}}),
                                      PlanLength(*FindPlanRow("PROG")))),
                     ""});
  }
  const std::string usage = "Usage: " + Program() + " [d88file]\n";
  cases.push_back({"no argument", std::nullopt, {}, 1, {}, usage});
  cases.push_back(
      {"two arguments", Serialize(StandardDisk(40, 2, 16, 1)), {"IMAGE", "IMAGE"}, 1, {}, usage});
  cases.push_back({"missing image file", std::nullopt, {"no-such.d88"}, 1, {}, kOpenFailure});
  return cases;
}

TEST(D88Cut, CutsThePlanFromEachImage) {
  const std::vector<CutCase> cases = Cases();
  std::vector<ProgramCase> runs;
  for (const CutCase& c : cases)
    runs.push_back({c.what, c.image, c.args, c.status, LinesFor(c.files), c.err});
  // Its lines are the same whatever language the environment asks for.
  for (const char* lang : {"C", "ja_JP.UTF-8"}) {
    SCOPED_TRACE(lang);
    const ScopedLanguage language(lang);
    RunCases(Program(), runs,
             [&](std::size_t i, const TempDir& dir) { ExpectFiles(dir, cases[i].files); });
  }
}

TEST(D88Cut, CutsTheBundledSample) {
  const std::string sample = D88_SAMPLE_PATH;
  TempDir dir;
  const RunResult run = RunProgram(Program(), {sample}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, Lines(LinesFor(StandardFiles())));
  EXPECT_EQ(run.err, "");
  ExpectFiles(dir, StandardFiles());
}

TEST(D88Cut, ReportsFilesItCannotWriteAndGoesOn) {
#ifdef _WIN32
  const std::string reason = "Permission denied\n";
  const std::string japanese = "アクセス権がありません\n";
#else
  const std::string reason = "Is a directory\n";
  const std::string japanese = "フォルダです\n";
#endif
  // The line is said in the language the environment asks for, the
  // system's reason too.
  const struct {
    const char* lang;
    std::string err;
  } languages[] = {{"C", "d88cut: cannot create DRIVER: " + reason},
                   {"ja_JP.UTF-8", "d88cut: DRIVER を作成できません: " + japanese}};
  for (const auto& l : languages) {
    SCOPED_TRACE(l.lang);
    const ScopedLanguage language(l.lang);
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    ASSERT_TRUE(WriteFile(dir.File("disk.d88"), Serialize(StandardDisk(40, 2, 16, 1))));
    // A folder in the way cannot be created over.
    ASSERT_TRUE(std::filesystem::create_directory(dir.File("DRIVER")));

    const RunResult run = RunProgram(Program(), {dir.File("disk.d88")}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, Lines(LinesFor(StandardFiles())));
    EXPECT_EQ(run.err, Lines(l.err));
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("DRIVER"))) << "the folder is left alone";
    ExpectWritten(dir, Without(StandardFiles(), "DRIVER"));
  }
}

#ifndef _WIN32
TEST(D88Cut, ReportsAFileCutShortByAFileSizeLimitAndGoesOn) {
  // Only PROG passes the limit, whether the shell counts 512- or 1024-byte
  // blocks: a limit that ended the run would leave it cut short, with no word.
  if (const char* emulator = std::getenv("D88_EMULATOR"); emulator != nullptr && *emulator)
    GTEST_SKIP() << "the limit is set by a shell, natively";
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("disk.d88"), Serialize(StandardDisk(40, 2, 16, 1))));
  const RunResult run = RunUnderFileSizeLimit(8, Program(), {dir.File("disk.d88")}, dir.path());
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, LinesFor(StandardFiles()));
  EXPECT_EQ(run.err, "d88cut: cannot write PROG: File too large\n");
  ExpectFiles(dir, Without(StandardFiles(), "PROG"));
}

TEST(D88Cut, RefusesOutputNamesThatLeadToNoRegularFile) {
  // A FIFO would hold the run up until a reader came, or take the file if one
  // did; a device would take it as no file keeps it. Each is left as it is.
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("disk.d88"), Serialize(StandardDisk(40, 2, 16, 1))));
  ASSERT_EQ(mkfifo(dir.File("MUS00").c_str(), 0600), 0);  // no reader
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("fifo", dir.File("MUS02"));  // one with a reader
  std::filesystem::create_symlink("/dev/full", dir.File("MUS04"));
  const int reader = open(dir.File("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);

  const RunResult run = RunProgram(Program(), {dir.File("disk.d88")}, dir.path());
  EXPECT_EQ(run.signal, 0) << "it hung";
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, LinesFor(StandardFiles()));
  EXPECT_EQ(run.err,
            "d88cut: cannot create MUS00: it is not a regular file (a FIFO)\n"
            "d88cut: cannot create MUS02: it is not a regular file (a FIFO)\n"
            "d88cut: cannot create MUS04: it is not a regular file (a character device)\n");
  char byte = 0;
  EXPECT_LE(read(reader, &byte, 1), 0) << "the FIFO was written into";
  close(reader);
  EXPECT_EQ(std::filesystem::status(dir.File("MUS00")).type(), std::filesystem::file_type::fifo);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("MUS02")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("MUS04")));
  ExpectWritten(dir, Without(Without(Without(StandardFiles(), "MUS00"), "MUS02"), "MUS04"));
}
#endif

TEST(D88Cut, AnImageThatIsNoRegularFileIsNotOpened) {
  // A FIFO with no writer would hold the run up for ever; a device would be
  // read as a disk.
  const struct {
    const char* what;
    std::function<bool(const std::string&)> make;
  } cases[] = {
      {"a directory",
       [](const std::string& path) { return std::filesystem::create_directory(path); }},
#ifndef _WIN32
      {"a FIFO", [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }},
      {"a link to a device",
       [](const std::string& path) {
         std::filesystem::create_symlink("/dev/zero", path);
         return true;
       }},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(c.make(dir.File("disk.d88")));
    const RunResult run = RunOnImage(Program(), std::nullopt, {"IMAGE"}, dir);
    EXPECT_EQ(run.signal, 0) << "it hung";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, Lines(kOpenFailure));
    ExpectFiles(dir, {});
  }
}

TEST(D88Cut, NeverWritesOverTheImageItReads) {
  // The image under an output file's name, or under a second name that leads
  // to it (a hard link, or a symbolic link, which the creation follows):
  // either would be truncated before the later cuts read.
  const Bytes image = Serialize(StandardDisk(40, 2, 16, 1));
  enum class Link { kNone, kHard, kSymbolic };
  const struct {
    const char* what;
    const char* imageName;
    Link link;
    const char* refused;
  } cases[] = {
      {"named like an output file", "DRIVER", Link::kNone, "DRIVER"},
      {"hard-linked under an output file's name", "disk.d88", Link::kHard, "MUS00"},
      // Last: where links need privileges, the skip takes no case with it.
      {"symbolically linked under an output file's name", "disk.d88", Link::kSymbolic, "MUS00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File(c.imageName), image));
    std::error_code error;
    if (c.link == Link::kHard) {
      std::filesystem::create_hard_link(dir.File(c.imageName), dir.File(c.refused), error);
    } else if (c.link == Link::kSymbolic) {
      std::filesystem::create_symlink(c.imageName, dir.File(c.refused), error);
    }
    if (error) GTEST_SKIP() << "no such link here: " << error.message();
    const RunResult run = RunProgram(Program(), {c.imageName}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, Lines(LinesFor(StandardFiles())));
    EXPECT_EQ(run.err, Lines(std::string("d88cut: cannot create ") + c.refused +
                             ": it is the image being read\n"));
    Bytes after;
    ASSERT_TRUE(ReadFileBytes(dir.File(c.imageName), after));
    EXPECT_TRUE(after == image) << "the image changed";
    ExpectWritten(dir, Without(StandardFiles(), c.refused));
  }
}

TEST(D88Cut, ACombinedLogShowsEachErrorAfterItsLine) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("disk.d88"), Serialize(StandardDisk(40, 2, 16, 1))));
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("DRIVER")));
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("MUS04")));
  const RunResult run =
      RunProgram(Program(), {dir.File("disk.d88")}, dir.path(), "", Capture::kCombined);
  EXPECT_EQ(run.status, 1);
#ifdef _WIN32
  const std::string reason = "Permission denied";
#else
  const std::string reason = "Is a directory";
#endif
  std::string want;
  for (const auto& file : StandardFiles()) {
    want += "cutting ... " + file.first + "\n";
    if (file.first == "DRIVER" || file.first == "MUS04")
      want += "d88cut: cannot create " + file.first + ": " + reason + "\n";
  }
  EXPECT_EQ(run.out, Lines(want));
}

TEST(D88Cut, ReplacesLongerFilesLeftByAnEarlierRun) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  for (const PlanRow& row : kPlanRows)
    ASSERT_TRUE(WriteFile(dir.File(row.name), Bytes(20000, 0x77)));
  const RunResult run =
      RunOnImage(Program(), Serialize(StandardDisk(40, 2, 16, 1)), {"IMAGE"}, dir);
  EXPECT_EQ(run.status, 0);
  ExpectFiles(dir, StandardFiles());
}

#ifdef __linux__
TEST(D88Cut, ReportsAFailingCloseAndRemovesTheFile) {
  // Some systems put the data on the disk only at close: a close that fails
  // is a file that was not written.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("disk.d88"), Serialize(StandardDisk(40, 2, 16, 1))));
  const std::string image = dir.File("disk.d88");
  const int k = CloseOf(TraceCalls("openat,close", Program(), {image}, dir), "PROG");
  ASSERT_GT(k, 0) << "the trace shows no close of PROG";
  for (const PlanRow& row : kPlanRows) ASSERT_TRUE(std::filesystem::remove(dir.File(row.name)));

  const RunResult run = RunUnderStrace(
      {"trace=close", "inject=close:error=EIO:when=" + std::to_string(k)}, Program(), {image}, dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, Lines(LinesFor(StandardFiles())));
  EXPECT_EQ(run.err, "d88cut: cannot write PROG: Input/output error\n");
  ExpectFiles(dir, Without(StandardFiles(), "PROG"));
}

TEST(D88Cut, NamesAPartlyWrittenFileItCannotRemove) {
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("disk.d88"), Serialize(StandardDisk(40, 2, 16, 1))));
  const std::string image = dir.File("disk.d88");
  // The write to PROG's descriptor, counted among the writes.
  int k = 0, writes = 0;
  std::string fd;
  for (const TracedCall& call : TraceCalls("openat,write", Program(), {image}, dir)) {
    if (call.name == "openat" && call.args.find("\"PROG\"") != std::string::npos)
      fd = std::to_string(call.result);
    if (call.name == "write" && ++writes && k == 0 && !fd.empty() &&
        call.args.rfind(fd + ",", 0) == 0)
      k = writes;
  }
  ASSERT_GT(k, 0) << "the trace shows no write to PROG";
  for (const PlanRow& row : kPlanRows) ASSERT_TRUE(std::filesystem::remove(dir.File(row.name)));

  const RunResult run = RunUnderStrace(
      {"trace=write,unlink,unlinkat", "inject=write:error=ENOSPC:when=" + std::to_string(k),
       "inject=unlink,unlinkat:error=EIO:when=1"},
      Program(), {image}, dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, Lines(LinesFor(StandardFiles())));
  EXPECT_EQ(run.err,
            "d88cut: cannot write PROG: No space left on device\n"
            "d88cut: cannot remove the partly written PROG: Input/output error\n");
  EXPECT_TRUE(PathExists(dir.File("PROG"))) << "the removal was to fail";
  ExpectWritten(dir, Without(StandardFiles(), "PROG"));
}
#endif

#ifdef __linux__
// The system failing a read of the image, or the look-up of an output name,
// is no damage: the cut that meets it writes nothing, and the run fails.
TEST(D88Cut, AFailedReadOrLookUpWritesNoFileInItsPlace) {
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  struct Case {
    const char* what;
    const char* imageName;
    const char* failed;  // the output that pays for it
    bool lineShown;      // whether its progress line comes first
    const char* calls;   // traced to find the call to fail
    // Whether a traced call is the one to fail.
    std::function<bool(const TracedCall&, const std::string& imageFd)> chosen;
    std::string err;  // "IMAGE" stands for the image's path
  };
  const Case cases[] = {
      {"the read that brings MUS00's track", "disk.d88", "MUS00", false, "openat,read",
       [](const TracedCall& call, const std::string& fd) {
         return call.args.rfind(fd + ",", 0) == 0 &&
                call.args.find("C036 H0 R01") != std::string::npos;
       },
       "d88cut: cannot read IMAGE: Input/output error\n"},
      {"the look-up of an output name that is the image", "DRIVER", "DRIVER", true,
       "openat,newfstatat",
       [](const TracedCall& call, const std::string&) {
         return call.name == "newfstatat" && call.args.find("\"DRIVER\"") != std::string::npos;
       },
       "d88cut: cannot create DRIVER: Input/output error\n"},
  };
  const Bytes image = Serialize(StandardDisk(40, 2, 16, 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File(c.imageName);
    ASSERT_TRUE(WriteFile(path, image));
    // The call, counted among the calls of its name.
    int k = 0;
    std::map<std::string, int> seen;
    std::string fd;
    for (const TracedCall& call : TraceCalls(c.calls, Program(), {path}, dir)) {
      const int nth = ++seen[call.name];
      if (fd.empty() && call.name == "openat" && call.args.find(path) != std::string::npos)
        fd = std::to_string(call.result);
      if (k == 0 && c.chosen(call, fd)) k = nth;
    }
    ASSERT_GT(k, 0) << "the trace shows no such call";
    const std::string name = std::string(c.calls).substr(std::string(c.calls).find(',') + 1);
    for (const PlanRow& row : kPlanRows) std::filesystem::remove(dir.File(row.name));
    ASSERT_TRUE(WriteFile(path, image));

    const RunResult run =
        RunUnderStrace({"trace=" + name, "inject=" + name + ":error=EIO:when=" + std::to_string(k)},
                       Program(), {path}, dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              Lines(LinesFor(c.lineShown ? StandardFiles() : Without(StandardFiles(), c.failed))));
    std::string err = c.err;
    if (const auto at = err.find("IMAGE"); at != std::string::npos) err.replace(at, 5, path);
    EXPECT_EQ(run.err, err);
    if (std::string(c.failed) != c.imageName) {
      EXPECT_FALSE(PathExists(dir.File(c.failed)));
    }
    Bytes after;
    EXPECT_TRUE(ReadFileBytes(path, after) && after == image) << "the image changed";
    ExpectWritten(dir, Without(StandardFiles(), c.failed));
  }
}
#endif

#ifdef __linux__
TEST(D88Cut, ANameThatBecomesTheImageMeanwhileIsNotEmptied) {
  // The image is linked under MUS00 after the look at that name and before
  // its open: the file opened is looked at again before it is emptied.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  TempDir dir;
  const Bytes image = Serialize(StandardDisk(40, 2, 16, 1));
  const std::string path = dir.File("disk.d88");
  ASSERT_TRUE(WriteFile(path, image));
  int k = 0, looks = 0;
  for (const TracedCall& call : TraceCalls("newfstatat", Program(), {path}, dir)) {
    ++looks;
    if (k == 0 && call.args.find("\"MUS00\"") != std::string::npos) k = looks;
  }
  ASSERT_GT(k, 0) << "the trace shows no look at MUS00";
  for (const PlanRow& row : kPlanRows) ASSERT_TRUE(std::filesystem::remove(dir.File(row.name)));

  const RunResult run = RunStoppedUnderStrace(
      {"trace=newfstatat", "inject=newfstatat:signal=STOP:when=" + std::to_string(k)}, Program(),
      {path}, dir, [&] { std::filesystem::create_hard_link(path, dir.File("MUS00")); });
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, LinesFor(StandardFiles()));
  // The new link changed the image's change time: the run cannot tell that
  // from a write, so what it cut is taken away.
  EXPECT_EQ(run.err, "d88cut: cannot create MUS00: it is the image being read\nd88cut: " + path +
                         " changed while d88cut read it; the files cut from it were removed\n");
  Bytes after;
  EXPECT_TRUE(ReadFileBytes(path, after) && after == image) << "the image changed";
  for (const PlanRow& row : kPlanRows) {
    EXPECT_FALSE(std::filesystem::exists(dir.File(row.name)) && std::string(row.name) != "MUS00")
        << row.name << " is left";
  }
}
#endif

TEST(D88Cut, NamesItselfWhenGivenNoProgramName) {
  // The kernel fills in an empty argv for exec, so this is called directly.
  TempDir dir;
  char* argv[] = {nullptr};
  int status = 0;
  const std::string err = CaptureStderr(dir, [&] { status = D88CutMain(0, argv); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, Lines("Usage: d88cut [d88file]\n"));
}

// The page cuts image N of one file, then d88cut its image in one process:
// the second run learns nothing of the first, neither the image it cut nor
// that it failed.
TEST(D88Cut, RunsTwiceInOneProcess) {
  TempDir first;
  TempDir second;
  DiskImage noDriver = StandardDisk(40, 2, 16, 1);
  noDriver.tracks[5].clear();
  Bytes two = Serialize(StandardDisk(40, 2, 16, 1));
  const Bytes without = Serialize(noDriver);
  two.insert(two.end(), without.begin(), without.end());
  ASSERT_TRUE(WriteFile(first.File("two.d88"), two));
  // A folder where MUS00 goes: its file cannot be written.
  ASSERT_TRUE(std::filesystem::create_directory(first.File("MUS00")));
  DiskImage noProg = StandardDisk(40, 2, 16, 1);
  noProg.tracks[0].resize(1);
  ASSERT_TRUE(WriteFile(second.File("one.d88"), Serialize(noProg)));

  const auto cutImage1 = [](int, char* argv[]) { return CutImageFiles(argv[1], 1); };
  const RunResult one = RunInProcess(cutImage1, {"d88cut", first.File("two.d88")}, first);
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(one.out, Lines(LinesFor(Without(StandardFiles(), "DRIVER"))));
  // The system's reason for a folder differs from one system to the next.
  EXPECT_EQ(one.err.rfind("d88cut: cannot create MUS00: ", 0), 0u) << one.err;
  EXPECT_EQ(CountOf(one.err, "\n"), 1u) << one.err;
  ExpectWritten(first, Without(Without(StandardFiles(), "DRIVER"), "MUS00"));
  EXPECT_FALSE(PathExists(first.File("DRIVER")));

  const RunResult two2 = RunInProcess(D88CutMain, {"d88cut", second.File("one.d88")}, second);
  EXPECT_EQ(two2.status, 0);
  EXPECT_EQ(two2.out, Lines(LinesFor(Without(StandardFiles(), "PROG"))));
  EXPECT_EQ(two2.err, "");
  ExpectFiles(second, Without(StandardFiles(), "PROG"));
}

TEST(D88Cut, RefusesRequestsOutsideTheTransferBuffer) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("disk.d88"), Serialize(StandardDisk(40, 2, 16, 1))));
  // Open the image through the program itself, in a folder of its own.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  char program[] = "d88cut";
  std::string image = dir.File("disk.d88");
  char* argv[] = {program, image.data(), nullptr};
  std::string out;
  CaptureStderr(dir, [&] { D88CutMain(2, argv); });
  const struct {
    std::int32_t skip, length;
  } bad[] = {{0, kTransferBufferSize + 1},
             {1, kTransferBufferSize},
             {-256, 512},
             {256, -256},
             {0x7FFFFFFF, 0x7FFFFFFF},
             {-1, -1}};
  for (const auto& b : bad) {
    SCOPED_TRACE(testing::Message() << "skip " << b.skip << " length " << b.length);
    EXPECT_FALSE(CutFile("BAD", 0, 0, 0, 1, 1, b.skip, b.length));
    EXPECT_FALSE(PathExists(dir.File("BAD")));
  }
  // A request that fills the buffer is allowed (the disk holds more than it).
  EXPECT_TRUE(CutFile("FULL", 0, 0, 0, 1, 1, 256, kTransferBufferSize - 256));
  Bytes got;
  ASSERT_TRUE(ReadFileBytes(dir.File("FULL"), got));
  EXPECT_EQ(got.size(), static_cast<std::size_t>(kTransferBufferSize - 256));
  EXPECT_TRUE(Bytes(got.begin(), got.begin() + 256) == SectorPattern(0, 0, 2, 256));
  std::filesystem::current_path(before);
}

}  // namespace
