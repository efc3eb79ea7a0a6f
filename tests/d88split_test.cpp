// d88split run as a program on files of several images built here, in a
// fresh folder each time: each file it writes must be its image's bytes as
// stored, and cut as the image does.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/xattr.h>
#endif

#include "diskimage/d88_format.h"
#include "diskimage/d88_reader.h"
#include "diskimage/file_info.h"
#include "tests/file_holder.h"
#include "tests/test_support.h"
#include "tool/common/cut.h"
#include "tool/common/cut_plan.h"
#include "tool/d88split/splitter.h"

namespace {

std::string Split() { return D88SPLIT_PATH; }

Bytes ReadBytes(const std::string& path) {
  Bytes bytes;
  ReadFileBytes(path, bytes);
  return bytes;
}

Bytes Head(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// The first image of the table: a whole disk.
Bytes WholeDisk() { return Serialize(StandardDisk(40, 2, 16, 1)); }

// The second: smaller, and damaged as old copies are: a track gone, a
// record short, a track whose first record claims no sectors; every record
// still inside its disk size.
Bytes DamagedDisk() {
  DiskImage disk = StandardDisk(39, 2, 16, 1, true);
  disk.name = "DAMAGED";
  disk.tracks[5].clear();
  disk.tracks[74][5].data.resize(200);
  disk.tracks[72][0].count = 0;
  disk.tracks[73][2].deleted = 0x10;
  return Serialize(disk);
}

// The third: one cylinder, write-protected, of another medium.
Bytes ProtectedDisk() {
  DiskImage disk = StandardDisk(1, 2, 16, 1);
  disk.name = "PROTECTED";
  disk.writeProtect = 0x10;
  disk.mediaType = 0x10;
  return Serialize(disk);
}

std::string Writing(const std::string& name, std::size_t bytes) {
  return "writing ... " + name + " (" + std::to_string(bytes) + " bytes)\n";
}

// A file to split, the files disk-0.d88, disk-1.d88 ... it must give, and
// what the run prints.
struct SplitCase {
  std::string what;
  Bytes image;
  std::vector<Bytes> files;
  std::string out;
};

std::vector<SplitCase> SplitCases() {
  const Bytes whole = WholeDisk(), damaged = DamagedDisk(), protectedDisk = ProtectedDisk();
  const Bytes tail = {'t', 'a', 'i', 'l', '\n'};
  std::vector<SplitCase> cases;
  const std::size_t three = whole.size() + damaged.size() + protectedDisk.size();
  cases.push_back({"three images of different sizes, bytes after the last",
                   Concat({whole, damaged, protectedDisk, tail}),
                   {whole, damaged, protectedDisk},
                   Writing("disk-0.d88", whole.size()) + Writing("disk-1.d88", damaged.size()) +
                       Writing("disk-2.d88", protectedDisk.size()) + "note: the file's last 5 " +
                       "bytes, from offset " + std::to_string(three) +
                       ", are in no image's file\n"});
  cases.push_back({"one image", whole, {whole}, Writing("disk-0.d88", whole.size())});
  {
    const Bytes cut = Head(protectedDisk, 1000);
    cases.push_back({"a last image the file ends inside",
                     Concat({damaged, cut}),
                     {damaged, cut},
                     Writing("disk-0.d88", damaged.size()) + Writing("disk-1.d88", 1000) +
                         "note: image 1's disk size is " + std::to_string(protectedDisk.size()) +
                         " bytes, but the file ends 1000 bytes into it: its file holds those\n"});
  }
  {
    // The reader finds such an image again and again, up to its cap of 64.
    DiskImage disk = StandardDisk(1, 1, 16, 1);
    disk.diskSize = 0;
    const Bytes zero = Serialize(disk);
    cases.push_back(
        {"a disk size of 0",
         Concat({protectedDisk, zero}),
         {protectedDisk, Head(zero, 688)},
         Writing("disk-0.d88", protectedDisk.size()) + Writing("disk-1.d88", 688) +
             "note: image 1's disk size is 0 bytes, less than its 688-byte header: its file "
             "holds the header\n"
             "note: images 2 to 63 start where image 1 does (disk size 0): not written again\n"
             "note: the file's last " +
             std::to_string(zero.size() - 688) + " bytes, from offset " +
             std::to_string(protectedDisk.size() + 688) + ", are in no image's file\n"});
  }
  {
    // A header alone: the next image starts inside it, and is written too.
    DiskImage first = StandardDisk(1, 1, 1, 1);
    first.diskSize = 100;
    const Bytes file = Concat({Serialize(first), protectedDisk});
    cases.push_back({"a disk size less than a header",
                     file,
                     {Head(file, 688), Head(Bytes(file.begin() + 100, file.end()), 688)},
                     Writing("disk-0.d88", 688) +
                         "note: image 0's disk size is 100 bytes, less than its 688-byte "
                         "header: its file holds the header\n" +
                         Writing("disk-1.d88", 688) +
                         "note: image 1's disk size is 0 bytes, less than its 688-byte header: "
                         "its file holds the header\n"
                         "note: images 2 to 63 start where image 1 does (disk size 0): not "
                         "written again\n"
                         "note: the file's last " +
                         std::to_string(file.size() - 788) + " bytes, from offset 788, are in " +
                         "no image's file\n"});
  }
  {
    // Image 0's track 76 has its data in image 1: alone, it has none.
    const Bytes two = TrackRunningIntoTheNextImage();
    const std::size_t end = ReadLe32(two.data() + 0x1C);
    cases.push_back({"a track that runs into the next image",
                     two,
                     {Head(two, end), Bytes(two.begin() + static_cast<long>(end), two.end())},
                     Writing("disk-0.d88", end) +
                         "note: image 0 cuts differently once split: MUS04 takes bytes from past "
                         "its end, which its file does not hold\n" +
                         Writing("disk-1.d88", two.size() - end)});
  }
  return cases;
}

// The names in `dir` apart from the image, the run's own streams included.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(dir))) {
    const std::string name = entry.path().filename().u8string();
    if (name != "disk.d88") names.insert(name);
  }
  return names;
}

std::string SplitName(std::size_t index) { return "disk-" + std::to_string(index) + ".d88"; }

// The old file under each name a --force run writes.
const Bytes kOldFile = {'o', 'l', 'd'};

// A folder holding the image of a case, and the arguments that split it
// there; with `forced`, --force and kOldFile under each name the run writes.
struct SplitStart {
  SplitStart(const SplitCase& c, bool force) : files(c.files.size()), forced(force) {
    EXPECT_TRUE(WriteFile(dir.File("disk.d88"), c.image));
    if (force) args.push_back("--force");
    args.push_back(dir.File("disk.d88"));
    Reset();
  }
  // Takes away all but the image, and puts the old files back.
  void Reset() {
    for (const std::string& name : Names(dir.path())) std::filesystem::remove(dir.File(name));
    for (std::size_t i = 0; forced && i < files; ++i) {
      ASSERT_TRUE(WriteFile(dir.File(SplitName(i)), kOldFile));
    }
  }

  TempDir dir;
  std::vector<std::string> args;
  std::size_t files;
  bool forced;
};

// Checks that `dir` holds the files `files` and nothing else beside the
// image, each byte for byte.
void ExpectSplit(const std::string& dir, const std::vector<Bytes>& files) {
  std::set<std::string> want;
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(SplitName(i));
    want.insert(SplitName(i));
    const Bytes got = ReadBytes(dir + "/" + SplitName(i));
    EXPECT_EQ(got.size(), files[i].size());
    EXPECT_TRUE(got == files[i]) << "not the image's bytes";
  }
  EXPECT_EQ(Names(dir), want);
}

TEST(D88Split, WritesEachImageAsStored) {
  const std::vector<SplitCase> cases = SplitCases();
  std::vector<ProgramCase> runs;
  for (const SplitCase& c : cases) runs.push_back({c.what, c.image, {"IMAGE"}, 0, c.out, ""});
  RunCases(Split(), runs,
           [&](std::size_t i, const TempDir& dir) { ExpectSplit(dir.path(), cases[i].files); });
}

TEST(D88Split, WritesIntoTheFolderGiven) {
  const SplitCase c = SplitCases()[0];
  TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("out")));
  ASSERT_TRUE(WriteFile(dir.File("game.disk.d88"), c.image));
  // STEM loses the folder and the last extension only.
  const RunResult run = RunProgram(Split(), {dir.File("game.disk.d88"), "out/"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.rfind(Lines(Writing("out/game.disk-0.d88", c.files[0].size())), 0), 0u)
      << run.out;
  for (std::size_t i = 0; i < c.files.size(); ++i) {
    EXPECT_TRUE(ReadBytes(dir.File("out/game.disk-" + std::to_string(i) + ".d88")) == c.files[i]);
  }
}

// A lone "-" is the file of that name, and no file written starts with a
// dash, which would read as an option: the dashes a name starts with go,
// and a name that is all dashes gives the files "disk-N.d88".
TEST(D88Split, ALoneDashIsTheFileSoNamedAndNoStemStartsWithADash) {
  const Bytes whole = WholeDisk();
  const struct {
    std::string image;  // the file, written in the folder
    std::vector<std::string> args;
    std::string written;
  } cases[] = {
      {"-", {"-"}, "disk-0.d88"},
      {"-", {"--", "-"}, "disk-0.d88"},
      {"--.d88", {"--", "--.d88"}, "disk-0.d88"},
      {"--set.d88", {"--", "--set.d88"}, "set-0.d88"},
      {"-a-b-.d88", {"--", "-a-b-.d88"}, "a-b--0.d88"},
      {"in/-x.d88", {"in/-x.d88"}, "x-0.d88"},
      {"-.hidden", {"--", "-.hidden"}, "disk-0.d88"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image);
    TempDir dir;
    std::filesystem::create_directory(dir.File("in"));
    ASSERT_TRUE(WriteFile(dir.File(c.image), whole));
    const RunResult run = RunProgram(Split(), c.args, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Lines(Writing(c.written, whole.size())));
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(ReadBytes(dir.File(c.written)) == whole);
  }
}

// What d88cut writes in a fresh folder for the image file `path`: each of
// the nine names, and its bytes or nothing.
std::map<std::string, std::optional<Bytes>> CutFiles(const std::string& path) {
  TempDir out;
  EXPECT_EQ(RunProgram(D88CUT_PATH, {path}, out.path()).status, 0);
  std::map<std::string, std::optional<Bytes>> files;
  for (const PlannedCut& cut : BuildCutPlan().cuts) {
    Bytes bytes;
    files[cut.name] =
        ReadFileBytes(out.File(cut.name), bytes) ? std::optional<Bytes>(bytes) : std::nullopt;
  }
  return files;
}

TEST(D88Split, ACutOfEachFileIsTheCutOfItsImage) {
  const SplitCase c = SplitCases()[0];
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("disk.d88"), c.image));
  ASSERT_EQ(RunProgram(Split(), {dir.File("disk.d88")}, dir.path()).status, 0);
  auto reader = std::make_unique<D88Reader>();
  ASSERT_TRUE(reader->Open(dir.File("disk.d88").c_str()));
  ASSERT_EQ(reader->GetImageCount(), 3);
  auto buffer = std::make_unique<std::uint8_t[]>(kTransferBufferSize);
  auto read = std::make_unique<CutRead>();
  int cutsTaken = 0;
  for (std::int32_t image = 0; image < 3; ++image) {
    SCOPED_TRACE(SplitName(static_cast<std::size_t>(image)));
    const auto files = CutFiles(dir.File(SplitName(static_cast<std::size_t>(image))));
    for (const PlannedCut& cut : BuildCutPlan().cuts) {
      SCOPED_TRACE(cut.name);
      ReadCut(*reader, image, cut, buffer.get(), *read);
      const std::optional<Bytes>& got = files.at(cut.name);
      ASSERT_EQ(got.has_value(), read->Takes());
      if (!read->Takes()) continue;
      ++cutsTaken;
      EXPECT_TRUE(*got == Bytes(read->file, read->file + cut.length));
    }
  }
  // The damaged disk loses DRIVER and MUS00; the one-cylinder disk has PROG
  // only.
  EXPECT_EQ(cutsTaken, 9 + 7 + 1);
}

TEST(D88Split, AnExistingFileIsRefusedUnlessForced) {
  const SplitCase c = SplitCases()[0];
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("disk.d88"), c.image));
  const Bytes old = {'o', 'l', 'd'};
  ASSERT_TRUE(WriteFile(dir.File("disk-1.d88"), old));
  RunResult run = RunProgram(Split(), {dir.File("disk.d88")}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, Lines(Writing("disk-0.d88", c.files[0].size()) +
                           Writing("disk-2.d88", c.files[2].size()) +
                           "note: the file's last 5 bytes, from offset " +
                           std::to_string(c.image.size() - 5) + ", are in no image's file\n"));
  EXPECT_EQ(run.err, Lines("d88split: disk-1.d88 exists; --force replaces it\n"));
  EXPECT_TRUE(ReadBytes(dir.File("disk-1.d88")) == old) << "an existing file was touched";
  EXPECT_TRUE(ReadBytes(dir.File("disk-2.d88")) == c.files[2]);

#ifndef _WIN32
  std::filesystem::permissions(dir.File("disk-1.d88"), std::filesystem::perms(0640));
  FileInfo before;
  ASSERT_TRUE(InfoOfPath(dir.File("disk-1.d88").c_str(), before));
#endif
  run = RunProgram(Split(), {"--force", dir.File("disk.d88")}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ExpectSplit(dir.path(), c.files);
#ifndef _WIN32
  // Replaced by a new file, with the old one's permissions.
  FileInfo after;
  ASSERT_TRUE(InfoOfPath(dir.File("disk-1.d88").c_str(), after));
  EXPECT_NE(after.inode, before.inode) << "written in place, not replaced";
  EXPECT_EQ(after.mode, 0640u);
#endif
}

// Its lines in the language the environment asks for; the exit status is
// the same.
TEST(D88Split, SpeaksJapaneseWhenTheEnvironmentAsks) {
  const ScopedLanguage japanese("ja_JP.UTF-8");
  const SplitCase c = SplitCases()[0];
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("disk.d88"), c.image));
  ASSERT_TRUE(WriteFile(dir.File("disk-1.d88"), Bytes{'o', 'l', 'd'}));
  const RunResult run = RunProgram(Split(), {dir.File("disk.d88")}, dir.path());
  EXPECT_EQ(run.status, 1);
  const auto writing = [&](const std::string& name, std::size_t bytes) {
    return "書き出し中 ... " + name + "（" + std::to_string(bytes) + " バイト）\n";
  };
  EXPECT_EQ(
      run.out,
      Lines(writing("disk-0.d88", c.files[0].size()) + writing("disk-2.d88", c.files[2].size()) +
            "注意: ファイルの最後の 5 バイト（オフセット " + std::to_string(c.image.size() - 5) +
            " から）は、どのイメージのファイルにも入りません\n"));
  EXPECT_EQ(run.err,
            Lines("d88split: disk-1.d88 は既にあります。--force を付ければ置き換えます\n"));
  const RunResult usage = RunProgram(Split(), {}, dir.path());
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err, Lines("使い方: d88split [--force] IMAGE [DIR]\n"));
  // The longest sentences of why a file is no disk come out whole.
  ASSERT_TRUE(WriteFile(dir.File("empty.d88"), Bytes{}));
  const RunResult empty = RunProgram(Split(), {"empty.d88"}, dir.path());
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, Lines("d88split: empty.d88: D88 ディスクイメージではありません: ファイルの "
                             "0 バイトは 688 バイトのイメージヘッダに足りません\n"));
  // The system's reason too.
  const RunResult missing = RunProgram(Split(), {dir.File("disk.d88"), "no-such"}, dir.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, Lines("d88split: no-such の中に書き込めません: "
                               "そのようなファイルやフォルダはありません\n"));
}

// Two runs of d88split's main in one process, on different files: the
// second learns nothing of the first, neither its folder nor that it failed.
TEST(D88Split, RunsTwiceInOneProcess) {
  const SplitCase three = SplitCases()[0];
  TempDir first;
  ASSERT_TRUE(WriteFile(first.File("disk.d88"), three.image));
  ASSERT_TRUE(std::filesystem::create_directory(first.File("out")));
  const Bytes old = {'o', 'l', 'd'};
  ASSERT_TRUE(WriteFile(first.File("out/disk-1.d88"), old));
  const RunResult one = RunInProcess(D88SplitMain, {"d88split", "disk.d88", "out"}, first);
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(one.out, Lines(Writing("out/disk-0.d88", three.files[0].size()) +
                           Writing("out/disk-2.d88", three.files[2].size()) +
                           "note: the file's last 5 bytes, from offset " +
                           std::to_string(three.image.size() - 5) + ", are in no image's file\n"));
  EXPECT_EQ(one.err, Lines("d88split: out/disk-1.d88 exists; --force replaces it\n"));
  EXPECT_TRUE(ReadBytes(first.File("out/disk-1.d88")) == old);

  const SplitCase zero = SplitCases()[3];
  TempDir second;
  ASSERT_TRUE(WriteFile(second.File("disk.d88"), zero.image));
  const RunResult two = RunInProcess(D88SplitMain, {"d88split", "disk.d88"}, second);
  EXPECT_EQ(two.status, 0);
  EXPECT_EQ(two.out, Lines(zero.out));
  EXPECT_EQ(two.err, "");
  ExpectSplit(second.path(), zero.files);
}

TEST(D88Split, NeverWritesOverTheImage) {
  const SplitCase c = SplitCases()[0];
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("disk.d88"), c.image));
  // The image under the name of its own first file.
  std::error_code error;
  std::filesystem::create_hard_link(dir.File("disk.d88"), dir.File("disk-0.d88"), error);
  if (error) GTEST_SKIP() << "no hard links here: " << error.message();
  const RunResult run = RunProgram(Split(), {"--force", dir.File("disk.d88")}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, Lines("d88split: cannot write disk-0.d88: it is the image being read\n"));
  EXPECT_TRUE(ReadBytes(dir.File("disk.d88")) == c.image);
  EXPECT_TRUE(ReadBytes(dir.File("disk-1.d88")) == c.files[1]);
}

#ifndef _WIN32
TEST(D88Split, ForceReplacesALinksTargetAndRefusesAFolder) {
  const SplitCase c = SplitCases()[0];
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("disk.d88"), c.image));
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("kept")));
  ASSERT_TRUE(WriteFile(dir.File("kept/first.d88"), {'o', 'l', 'd'}));
  std::filesystem::create_symlink("kept/first.d88", dir.File("disk-0.d88"));
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("disk-1.d88")));
  const RunResult run = RunProgram(Split(), {"--force", dir.File("disk.d88")}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "d88split: cannot replace disk-1.d88: it is not a regular file (a directory)\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("disk-0.d88"))) << "the link was replaced";
  EXPECT_TRUE(ReadBytes(dir.File("kept/first.d88")) == c.files[0]);
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("disk-1.d88")));
  EXPECT_TRUE(ReadBytes(dir.File("disk-2.d88")) == c.files[2]);
}

TEST(D88Split, AFifoIsRefusedWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.File("disk.d88").c_str(), 0600), 0);
  const RunResult run = RunOnImage(Split(), std::nullopt, {"IMAGE"}, dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "d88split: " + dir.File("disk.d88") + " is not a regular file (a FIFO)\n");
  EXPECT_TRUE(Names(dir.path()).empty());
}
#endif

TEST(D88Split, UsageAndFilesThatCannotBeSplit) {
  const std::string usage = "Usage: d88split [--force] IMAGE [DIR]\n";
  const Bytes whole = WholeDisk();
  std::string help = usage;
  std::vector<ProgramCase> cases = {
      {"no operand", std::nullopt, {}, 2, "", usage},
      {"three operands", whole, {"IMAGE", ".", "."}, 2, "", usage},
      {"--force twice", whole, {"--force", "--force", "IMAGE"}, 2, "", usage},
      {"an unknown option",
       whole,
       {"--bogus", "IMAGE"},
       2,
       "",
       "d88split: unknown option '--bogus'\n" + usage + "Try 'd88split --help'.\n"},
      {"--help among other arguments", whole, {"--help", "IMAGE"}, 2, "", usage},
      {"--version",
       std::nullopt,
       {"--version"},
       0,
       std::string("d88split ") + D88_VERSION + "\n",
       ""},
      {"a missing image",
       std::nullopt,
       {"no-such.d88"},
       1,
       "",
       "d88split: cannot open no-such.d88: No such file or directory\n"},
      {"a missing folder",
       whole,
       {"IMAGE", "no-such"},
       1,
       "",
       "d88split: cannot write into no-such: No such file or directory\n"},
      {"a folder that is a file",
       whole,
       {"IMAGE", "disk.d88"},
       1,
       "",
       "d88split: cannot write into disk.d88: Not a directory\n"},
      // Windows opens no folder as a file: it is told as what it is there too.
      {"a folder as the image",
       std::nullopt,
       {"."},
       1,
       "",
       "d88split: . is not a regular file (a directory)\n"},
#ifdef _WIN32
      {"a folder name Windows refuses",
       whole,
       {"IMAGE", "a<b"},
       1,
       "",
       "d88split: cannot write into a<b: Invalid argument\n"},
#endif
      {"an empty file",
       Bytes{},
       {"disk.d88"},
       1,
       "",
       "d88split: disk.d88: not a D88 disk image: the file's 0 bytes are fewer than a 688-byte "
       "image header\n"},
  };
  Bytes text;
  for (int i = 1; i <= 400; ++i) {
    for (const char ch : std::to_string(i) + "\n") text.push_back(static_cast<std::uint8_t>(ch));
  }
  cases.push_back({"a text file",
                   text,
                   {"disk.d88"},
                   1,
                   "",
                   "d88split: disk.d88: not a D88 disk image, by its header\n"});
  RunCases(Split(), cases, [&](std::size_t, const TempDir& dir) {
    EXPECT_TRUE(Names(dir.path()).empty()) << "a file was written";
  });

  TempDir dir;
  const RunResult run = RunProgram(Split(), {"--help"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind(Lines(usage), 0), 0u);
  EXPECT_NE(run.out.find("--force"), std::string::npos) << run.out;
}

TEST(D88Split, AnyNameWorks) {
  const SplitCase c = SplitCases()[0];
  TempDir dir;
  const std::string folder = dir.File("フォルダ");
  const std::string out = folder + "/출력 δ";
  ASSERT_TRUE(std::filesystem::create_directories(std::filesystem::u8path(out)));
  ASSERT_TRUE(WriteFile(folder + "/ディスク 1.d88", c.image));
  const RunResult run = RunProgram(Split(), {folder + "/ディスク 1.d88", out}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind(Lines(Writing(out + "/ディスク 1-0.d88", c.files[0].size())), 0), 0u)
      << run.out;
  for (std::size_t i = 0; i < c.files.size(); ++i) {
    EXPECT_TRUE(ReadBytes(out + "/ディスク 1-" + std::to_string(i) + ".d88") == c.files[i]) << i;
  }
  // A message shows the name as given, as UTF-8.
  const RunResult again = RunProgram(Split(), {folder + "/ディスク 1.d88", out}, dir.path());
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err.rfind(Lines("d88split: " + out +
                                  "/ディスク 1-0.d88 exists; --force "
                                  "replaces it\n"),
                            0),
            0u)
      << again.err;
}

#ifdef __linux__
// The files a run left in `dir` beside the image: each must be one it was
// to write, whole, or (`old`, when given) the file that was there before,
// which then is never lost.
void ExpectWholeFilesOnly(const TempDir& dir, const std::vector<Bytes>& files,
                          const std::optional<Bytes>& old) {
  for (const std::string& name : Names(dir.path())) {
    SCOPED_TRACE(name);
    std::size_t index = files.size();
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (name == SplitName(i)) index = i;
    }
    ASSERT_LT(index, files.size()) << "a file left that is none of the outputs";
    const Bytes got = ReadBytes(dir.File(name));
    EXPECT_TRUE(got == files[index] || (old && got == *old)) << "a partial file left";
  }
  // A file replaced is there throughout, old or new.
  if (old) {
    EXPECT_EQ(Names(dir.path()).size(), files.size()) << "a file to replace was lost";
  }
}

TEST(D88Split, AFailedOrEndedWriteLeavesNoPartialFile) {
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  const SplitCase c = SplitCases()[0];
  // A full disk at any write, a file size limit (the kernel sends SIGXFSZ
  // as the write fails), and the signals that end a run there.
  const struct {
    std::string inject;
    int signal;
    int error;  // the write's, said in the message
  } faults[] = {{"error=ENOSPC", 0, ENOSPC},
                {"error=EFBIG:signal=XFSZ", 0, EFBIG},
                {"signal=INT", SIGINT, 0},
                {"signal=TERM", SIGTERM, 0},
                {"signal=HUP", SIGHUP, 0}};
  for (const bool forced : {false, true}) {
    SCOPED_TRACE(forced ? "replacing with --force" : "new files");
    SplitStart start(c, forced);
    const TempDir& dir = start.dir;
    const std::vector<std::string>& args = start.args;
    const std::size_t writes = TraceCalls("write", Split(), args, dir).size();
    // Each image in pieces, then the report.
    ASSERT_GT(writes, c.files.size() + 1);
    start.Reset();
    for (const auto& fault : faults) {
      for (std::size_t k = 1; k <= writes; ++k) {
        SCOPED_TRACE(fault.inject + " at write #" + std::to_string(k));
        const RunResult run = RunUnderStrace(
            {"trace=write", "inject=write:" + fault.inject + ":when=" + std::to_string(k)}, Split(),
            args, dir);
        if (fault.signal == 0) {
          EXPECT_EQ(run.status, 1);
          EXPECT_NE(run.err.find(std::strerror(fault.error)), std::string::npos) << run.err;
          // A file that --force was replacing is said to be as it was; the
          // last write is the report's.
          bool unchanged = false;
          for (std::size_t i = 0; i < c.files.size(); ++i) {
            unchanged = unchanged || run.err == "d88split: cannot write the new file: " +
                                                    std::string(std::strerror(fault.error)) + "; " +
                                                    SplitName(i) + " is unchanged\n";
          }
          if (forced && k < writes) {
            EXPECT_TRUE(unchanged) << run.err;
          }
        } else {
          EXPECT_EQ(run.status, -1) << run.err;
          EXPECT_EQ(run.signal, fault.signal);
        }
        ExpectWholeFilesOnly(dir, c.files, forced ? std::optional<Bytes>(kOldFile) : std::nullopt);
        start.Reset();
      }
    }
  }
}

TEST(D88Split, ASignalAsAFileIsSwappedInLeavesNoTemporaryFile) {
  // With --force the new file swaps names with the old one, which is then
  // under the temporary name until it is removed: a signal that comes as the
  // swap returns ends the run only once it is gone.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  const SplitCase c = SplitCases()[0];
  const Bytes old = {'o', 'l', 'd'};
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("disk.d88"), c.image));
    for (std::size_t i = 0; i < c.files.size(); ++i)
      ASSERT_TRUE(WriteFile(dir.File(SplitName(i)), old));
    const std::string name = signal == SIGINT ? "INT" : signal == SIGTERM ? "TERM" : "HUP";
    const RunResult run =
        RunUnderStrace({"trace=renameat2", "inject=renameat2:signal=" + name + ":when=1"}, Split(),
                       {"--force", dir.File("disk.d88")}, dir);
    EXPECT_EQ(run.status, -1) << run.err;
    EXPECT_EQ(run.signal, signal);
    ExpectWholeFilesOnly(dir, c.files, old);
    EXPECT_TRUE(ReadBytes(dir.File(SplitName(0))) == c.files[0]) << "the swap did not happen";
  }
}

TEST(D88Split, AFileRenamedOverAnOutputAfterTheLastLookIsKept) {
  // Another program's save by a rename, between the last look at the file
  // --force replaces and the replace, comes out of the swap and is put back.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  const SplitCase c = SplitCases()[0];
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("disk.d88"), c.image));
  const Bytes old = {'o', 'l', 'd'}, saved = {'s', 'a', 'v', 'e', 'd'};
  for (std::size_t i = 0; i < c.files.size(); ++i)
    ASSERT_TRUE(WriteFile(dir.File(SplitName(i)), old));
  const std::vector<std::string> args = {"--force", dir.File("disk.d88")};
  int k = 0, last = 0;
  for (const TracedCall& call : TraceCalls("newfstatat,rename,renameat2", Split(), args, dir)) {
    if (call.name.rfind("rename", 0) == 0) break;
    if (++k && call.args.find("/" + SplitName(0) + "\"") != std::string::npos) last = k;
  }
  ASSERT_GT(last, 0) << "the trace shows no look at " << SplitName(0);
  ASSERT_TRUE(WriteFile(dir.File(SplitName(0)), old));
  const RunResult run = RunStoppedUnderStrace(
      {"trace=newfstatat", "inject=newfstatat:signal=STOP:when=" + std::to_string(last)}, Split(),
      args, dir, [&] {
        ASSERT_TRUE(WriteFile(dir.File("saving"), saved));
        ASSERT_EQ(std::rename(dir.File("saving").c_str(), dir.File(SplitName(0)).c_str()), 0);
      });
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(
      run.err.find(SplitName(0) + " changed while d88split replaced it; it is left as it was\n"),
      std::string::npos)
      << run.err;
  EXPECT_TRUE(ReadBytes(dir.File(SplitName(0))) == saved) << "the other program's file is lost";
  for (std::size_t i = 1; i < c.files.size(); ++i) {
    EXPECT_TRUE(ReadBytes(dir.File(SplitName(i))) == c.files[i]) << SplitName(i);
  }
}

// The temporary file beside image `index`'s file, as a run names it.
bool IsTemporaryOf(const std::string& name, std::size_t index) {
  const std::string start = "." + SplitName(index) + ".d88split-";
  return name.rfind(start, 0) == 0 && name.size() == start.size() + 6;
}

constexpr char kStopped[] = ", left by a run that was stopped";

// `dir`'s path with its links resolved.
std::string Resolved(const TempDir& dir) {
  return std::filesystem::canonical(std::filesystem::u8path(dir.path())).u8string();
}

TEST(D88Split, AKilledRunLeavesOnlyATemporaryFileThatTheNextRunRemoves) {
  // SIGKILL cannot be held off: the file being written stays as it was
  // when the run died, and it must not be under the file's name.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  const SplitCase c = SplitCases()[0];
  for (const bool forced : {false, true}) {
    SCOPED_TRACE(forced ? "replacing with --force" : "new files");
    SplitStart start(c, forced);
    const TempDir& dir = start.dir;
    const std::vector<std::string>& args = start.args;
    // The images' writes; the last is the report's.
    const std::size_t writes = TraceCalls("write", Split(), args, dir).size();
    ASSERT_GT(writes, c.files.size() + 1);
    for (std::size_t k = 1; k < writes; ++k) {
      SCOPED_TRACE("killed at write #" + std::to_string(k));
      start.Reset();
      const RunResult killed =
          RunUnderStrace({"trace=write", "inject=write:signal=KILL:when=" + std::to_string(k)},
                         Split(), args, dir);
      ASSERT_EQ(killed.signal, SIGKILL);
      // Whole files and the old ones under the names, and one temporary
      // file: the one being written.
      std::string left;
      std::size_t leftIndex = c.files.size();
      for (const std::string& name : Names(dir.path())) {
        SCOPED_TRACE(name);
        std::size_t index = c.files.size();
        for (std::size_t i = 0; i < c.files.size(); ++i) {
          if (name == SplitName(i)) {
            const Bytes got = ReadBytes(dir.File(name));
            EXPECT_TRUE(got == c.files[i] || (forced && got == kOldFile)) << "a partial file";
            index = i;
          } else if (IsTemporaryOf(name, i)) {
            EXPECT_TRUE(left.empty()) << "two temporary files";
            left = name;
            leftIndex = index = i;
          }
        }
        EXPECT_LT(index, c.files.size()) << "a file that is none of the run's";
      }
      ASSERT_FALSE(left.empty()) << "no temporary file: the write was not into one";
      // The next run removes it, says so, and writes every file; without
      // --force, the files the killed run finished are there already.
      std::string err;
      for (std::size_t i = 0; !forced && i < leftIndex; ++i) {
        err += "d88split: " + SplitName(i) + " exists; --force replaces it\n";
      }
      // --force names the file it replaces with its links resolved.
      err += "d88split: removing " + (forced ? Resolved(dir) + "/" : "") + left + kStopped + "\n";
      const RunResult next = RunProgram(Split(), args, dir.path());
      EXPECT_EQ(next.err, err);
      EXPECT_EQ(next.status, !forced && leftIndex > 0 ? 1 : 0);
      ExpectSplit(dir.path(), c.files);
    }
  }
}

TEST(D88Split, ALeftoverOpenInAnotherProgramIsNamedAndKept) {
  if (!Native()) GTEST_SKIP() << "the holder runs natively";
  const SplitCase c = SplitCases()[0];
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("disk.d88"), c.image));
  // Files are written into the current folder, and named so.
  const std::string held = "." + SplitName(0) + ".d88split-Held00";
  const std::string dead = "." + SplitName(1) + ".d88split-Dead00";
  // Not a temporary file of d88split's: never touched.
  const std::string other = "." + SplitName(1) + ".d88put-Dead00";
  for (const std::string& name : {held, dead, other}) {
    ASSERT_TRUE(WriteFile(dir.File(name), Bytes(10, 1)));
  }
  Holder holder("r", dir.File(held));
  ASSERT_TRUE(holder.Opened());
  const RunResult run = RunProgram(Split(), {dir.File("disk.d88")}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "d88split: keeping " + held + kStopped +
                         ": it is open in another program (file_holder, pid " + holder.Pid() +
                         ")\nd88split: removing " + dead + kStopped + "\n");
  EXPECT_TRUE(PathExists(dir.File(held)));
  EXPECT_FALSE(PathExists(dir.File(dead)));
  EXPECT_TRUE(PathExists(dir.File(other)));
  // A new file has the rights one created under its name has, not the
  // temporary file's.
  const mode_t mask = umask(022);
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat(dir.File(SplitName(1)).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777u, 0666u & ~mask);
  // Let go, it is dead too: the next run, forced, removes it.
  EXPECT_EQ(holder.Finish(), 0);
  const RunResult next = RunProgram(Split(), {"--force", dir.File("disk.d88")}, dir.path());
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err, "d88split: removing " + Resolved(dir) + "/" + held + kStopped + "\n");
  EXPECT_FALSE(PathExists(dir.File(held)));
  std::filesystem::remove(dir.File(other));
  ExpectSplit(dir.path(), c.files);
}

TEST(D88Split, ANameGivenByALinkIsSaidWhenItFailsOrLeavesTheTemporaryName) {
  // Where no rename takes only a free name (ENOSYS, as an old kernel or a
  // sandbox answers), the name is a hard link to the file beside it.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  const SplitCase c = SplitCases()[0];
  const std::string noRename = "inject=renameat2:error=ENOSYS";
  const struct {
    std::string fault;
    std::string err;  // what the run says of the first file
    bool left;        // the temporary name is left, a second link to it
  } cases[] = {
      {"inject=link:error=EPERM:when=1",
       "cannot create " + SplitName(0) + ": " + std::strerror(EPERM), false},
      {"inject=link:error=EMLINK:when=1",
       "cannot create " + SplitName(0) + ": " + std::strerror(EMLINK), false},
      {"inject=unlink:error=EIO:when=1",
       SplitName(0) + " was written, but its temporary name cannot be removed: it is also ", true},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.fault);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("disk.d88"), c.image));
    const RunResult run = RunUnderStrace({"trace=renameat2,link,unlink", noRename, one.fault},
                                         Split(), {dir.File("disk.d88")}, dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("d88split: " + one.err, 0), 0u) << run.err;
    EXPECT_EQ(CountOf(run.err, "\n"), 1u) << run.err;
    std::vector<std::string> temporary;
    for (const std::string& name : Names(dir.path())) {
      if (IsTemporaryOf(name, 0)) temporary.push_back(name);
    }
    ASSERT_EQ(temporary.size(), one.left ? 1u : 0u);
    EXPECT_TRUE(ReadBytes(dir.File(SplitName(1))) == c.files[1]);
    if (!one.left) {
      EXPECT_FALSE(PathExists(dir.File(SplitName(0))));
      continue;
    }
    EXPECT_EQ(run.err, "d88split: " + one.err + temporary[0] + ": " + std::strerror(EIO) + "\n");
    EXPECT_TRUE(ReadBytes(dir.File(SplitName(0))) == c.files[0]);
    // The next run takes the second name away, and replaces the file that
    // lost it as it was.
    const RunResult next = RunProgram(Split(), {"--force", dir.File("disk.d88")}, dir.path());
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.err.find("removing "), std::string::npos) << next.err;
    ExpectSplit(dir.path(), c.files);
  }
}

TEST(D88Split, AFolderThatIsNotSyncedIsSaid) {
  // A file is written once its name is on the disk too: the folder's sync
  // that fails is said, and the file, whole, is kept.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  const SplitCase c = SplitCases()[0];
  for (const bool forced : {false, true}) {
    SCOPED_TRACE(forced ? "replacing with --force" : "new files");
    SplitStart start(c, forced);
    const TempDir& dir = start.dir;
    const std::vector<std::string>& args = start.args;
    // Which of the syncs (counted from 1) are of a folder.
    std::set<long> folders;
    std::vector<int> folderSyncs;
    int syncs = 0;
    for (const TracedCall& call : TraceCalls("openat,fsync", Split(), args, dir)) {
      if (call.name == "openat" && call.result >= 0) {
        if (call.args.find("O_DIRECTORY") != std::string::npos) {
          folders.insert(call.result);
        } else {
          folders.erase(call.result);
        }
      } else if (call.name == "fsync") {
        ++syncs;
        if (folders.count(std::strtol(call.args.c_str(), nullptr, 10)) != 0) {
          folderSyncs.push_back(syncs);
        }
      }
    }
    ASSERT_EQ(folderSyncs.size(), c.files.size()) << "a folder's sync after each file";
    start.Reset();
    const RunResult run = RunUnderStrace(
        {"trace=fsync", "inject=fsync:error=EIO:when=" + std::to_string(folderSyncs[1])}, Split(),
        args, dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "d88split: " + SplitName(1) +
                           (forced ? " was replaced, but the change is not confirmed on the disk: "
                                   : " was written, but its name is not confirmed on the disk: ") +
                           std::strerror(EIO) + "\n");
    ExpectSplit(dir.path(), c.files);
  }
}

TEST(D88Split, AFolderThatTakesNoLockIsStillSyncedAndItsLeftoversKept) {
  // Without the folder's lock a closed file beside its name may be another
  // run's, not yet named: none is taken away. The folder, open all the same,
  // is still put on the disk, as a sync failed at it shows.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  const SplitCase c = SplitCases()[0];
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("disk.d88"), c.image));
  const std::string other = "." + SplitName(0) + ".d88split-Ab12Cd";
  ASSERT_TRUE(WriteFile(dir.File(other), Bytes{'o'}));
  // Each file's own sync, then its folder's.
  const RunResult run = RunUnderStrace(
      {"trace=flock,fsync", "inject=flock:error=EIO", "inject=fsync:error=EIO:when=2"}, Split(),
      {dir.File("disk.d88")}, dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "d88split: " + SplitName(0) +
                         " was written, but its name is not confirmed on the disk: " +
                         std::strerror(EIO) + "\n");
  EXPECT_TRUE(PathExists(dir.File(other))) << "a file the run could not tell from another's went";
  ASSERT_EQ(std::remove(dir.File(other).c_str()), 0);
  ExpectSplit(dir.path(), c.files);
}

TEST(D88Split, AFolderThatCannotBeReadIsSaidNotSynced) {
  // Write and search permission, no read: the files are made, but the
  // folder does not open, so the names cannot be put on the disk.
  if (geteuid() != 0 || !Native() || access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs root and setpriv, natively, to be another user";
  const std::vector<std::string> asOther = {"--reuid=1234", "--regid=1234", "--clear-groups"};
  std::vector<std::string> probe = asOther;
  probe.insert(probe.end(), {Split(), "--version"});
  const SplitCase c = SplitCases()[0];
  TempDir dir;
  if (RunProgram("/usr/bin/setpriv", probe, dir.path()).status != 0)
    GTEST_SKIP() << "the build's folder is closed to another user";
  ASSERT_TRUE(WriteFile(dir.File("disk.d88"), c.image));
  ASSERT_EQ(chmod(dir.File("disk.d88").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(dir.File("out").c_str(), 0733), 0);
  ASSERT_EQ(chmod(dir.File("out").c_str(), 0733), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  std::vector<std::string> args = asOther;
  args.insert(args.end(), {Split(), dir.File("disk.d88"), "out"});
  const RunResult run = RunProgram("/usr/bin/setpriv", args, dir.path());
  EXPECT_EQ(run.status, 1);
  std::string err;
  for (std::size_t i = 0; i < c.files.size(); ++i) {
    err += "d88split: out/" + SplitName(i) +
           " was written, but its name is not confirmed on the disk: " + std::strerror(EACCES) +
           "\n";
  }
  EXPECT_EQ(run.err, err);
  ExpectSplit(dir.File("out"), c.files);
}

TEST(D88Split, ANewFileHasTheRightsOfOneCreatedUnderItsName) {
  // In a folder with a default ACL those are the ACL's, not 0666 less the
  // umask: the file is as the user's other programs would make it.
  if (!Native()) GTEST_SKIP() << "setfacl sets the ACL natively";
  const SplitCase c = SplitCases()[0];
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("disk.d88"), c.image));
  if (std::system(
          ("setfacl -d -m u::rw,g::rw,o::-,u:4321:rw '" + dir.path() + "' 2>/dev/null").c_str()) !=
      0) {
    GTEST_SKIP() << "needs setfacl (acl), for a folder's default ACL";
  }
  // A mask narrower than the ACL, which the ACL overrides.
  const mode_t mask = umask(022);
  const int made = open(dir.File("by-name").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  const RunResult run = RunProgram(Split(), {dir.File("disk.d88")}, dir.path());
  umask(mask);
  ASSERT_GE(made, 0);
  close(made);
  EXPECT_EQ(run.status, 0) << run.err;
  struct stat want {};
  struct stat got {};
  ASSERT_EQ(stat(dir.File("by-name").c_str(), &want), 0);
  ASSERT_EQ(stat(dir.File(SplitName(0)).c_str(), &got), 0);
  EXPECT_EQ(want.st_mode & 07777u, 0660u) << "the folder's ACL was not applied";
  EXPECT_EQ(got.st_mode & 07777u, want.st_mode & 07777u);
  char wantAcl[256];
  char gotAcl[256];
  const ssize_t wantSize =
      getxattr(dir.File("by-name").c_str(), "system.posix_acl_access", wantAcl, sizeof wantAcl);
  const ssize_t gotSize =
      getxattr(dir.File(SplitName(0)).c_str(), "system.posix_acl_access", gotAcl, sizeof gotAcl);
  ASSERT_GT(wantSize, 0);
  EXPECT_EQ(std::string(gotAcl, static_cast<std::size_t>(gotSize > 0 ? gotSize : 0)),
            std::string(wantAcl, static_cast<std::size_t>(wantSize)));
}

TEST(D88Split, ANameTakenWhileTheFileIsWrittenIsNotReplaced) {
  // Another program creates the file's name while the run, which found it
  // free, is still writing beside it: the run refuses, as it would have at
  // the start, and takes its file away. With --force too: what replaces is
  // only what was there when the run looked.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  const SplitCase c = SplitCases()[0];
  for (const bool forced : {false, true}) {
    SCOPED_TRACE(forced ? "with --force" : "without --force");
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("disk.d88"), c.image));
    const Bytes theirs = {'t', 'h', 'e', 'i', 'r', 's'};
    std::vector<std::string> args = {dir.File("disk.d88")};
    if (forced) args.insert(args.begin(), "--force");
    // Stopped as the first file is put on the disk, its last step before it
    // takes the name.
    const RunResult run =
        RunStoppedUnderStrace({"trace=fsync", "inject=fsync:signal=STOP:when=1"}, Split(), args,
                              dir, [&] { ASSERT_TRUE(WriteFile(dir.File(SplitName(0)), theirs)); });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "d88split: " + SplitName(0) +
                           (forced ? " was created by another program while d88split wrote it; it "
                                     "is not replaced\n"
                                   : " exists; --force replaces it\n"));
    std::vector<Bytes> files = c.files;
    files[0] = theirs;
    ExpectSplit(dir.path(), files);
  }
}
// Whether the process `pid`, a child not yet waited for, has ended; it is
// left to be waited for.
bool Ended(long pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

TEST(D88Split, ASecondRunTakesNoFileOfOneStillRunning) {
  // Run A is stopped once its first file is whole and closed beside its
  // name, not yet named: that file is no leftover of a stopped run, and run
  // B, on the same folder meanwhile, must not take it away.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  // One image: which run writes a later file would be a race of their own.
  const SplitCase c = SplitCases()[1];
  for (const bool forced : {false, true}) {
    SCOPED_TRACE(forced ? "replacing with --force" : "new files");
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("disk.d88"), c.image));
    // Into the folder named, so that the second run's streams, captured in
    // its own folder, are not the first's.
    std::vector<std::string> args = {dir.File("disk.d88"), dir.path()};
    if (forced) args.insert(args.begin(), "--force");
    TempDir elsewhere;
    const auto reset = [&] {
      std::filesystem::remove(dir.File(SplitName(0)));
      if (forced) {
        ASSERT_TRUE(WriteFile(dir.File(SplitName(0)), Bytes{'o', 'l', 'd'}));
      }
    };
    reset();
    int closes = 0, closeOfFirst = 0;
    long fd = -1;
    for (const TracedCall& call : TraceCalls("openat,close", Split(), args, dir)) {
      if (call.name == "close" && ++closes && call.args == std::to_string(fd)) {
        closeOfFirst = closes;
        break;
      }
      if (call.name == "openat" &&
          call.args.find("." + SplitName(0) + ".d88split-") != std::string::npos)
        fd = call.result;
    }
    ASSERT_GT(closeOfFirst, 0) << "the trace shows no close of the first file";
    reset();
    RunResult second;
    std::thread other;
    const RunResult first = RunStoppedUnderStrace(
        {"trace=close", "inject=close:signal=STOP:when=" + std::to_string(closeOfFirst)}, Split(),
        args, dir, [&] {
          std::atomic<bool> waiting{false};
          other = std::thread([&] {
            second =
                RunProgram(Split(), args, elsewhere.path(), "", Capture::kApart, [&](long pid) {
                  // Until it waits for the first run, or ends without waiting.
                  while (!WaitsOnLock(pid, "FLOCK") && !Ended(pid)) usleep(5000);
                  waiting = true;
                });
          });
          while (!waiting) usleep(5000);
        });
    other.join();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    // Its turn once the first run's file has its name, which it finds
    // taken, or changed since its look at it.
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err,
              "d88split: " + dir.File(SplitName(0)) +
                  (forced ? " changed while d88split replaced it; it is left as it was\n"
                          : " exists; --force replaces it\n"));
    ExpectSplit(dir.path(), c.files);
  }
}
#endif

}  // namespace
