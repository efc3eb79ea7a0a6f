// d88put run as a program: round trips through d88cut, every refusal, and a
// system failure or a kill at every step of the write path.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "diskimage/d88_format.h"
#include "tests/plan_table.h"
#include "tests/put_support.h"
#include "tests/test_support.h"
#include "tool/d88put/putter.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif
#ifdef __linux__
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#endif

namespace {

std::string Cut() { return D88CUT_PATH; }

// A file of one or more images and the bytes after them.
struct Disk {
  std::vector<DiskImage> images;
  Bytes tail;
  Bytes Serialized() const {
    std::vector<Bytes> parts;
    for (const DiskImage& image : images) parts.push_back(Serialize(image));
    parts.push_back(tail);
    return Concat(parts);
  }
};

// Runs d88put as RunProgram does. A run that waits on a file (a FIFO that
// no one writes) is killed after 20 s, so that it fails instead of hanging
// the suite: a guard, not a measure of speed.
RunResult RunGuarded(const std::vector<std::string>& args, const std::string& dir) {
#ifdef _WIN32
  return RunProgram(Put(), args, dir);
#else
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread guard;
  const RunResult result = RunProgram(Put(), args, dir, "", Capture::kApart, [&](long pid) {
    guard = std::thread([&, pid] {
      std::unique_lock<std::mutex> lock(mutex);
      if (!ended.wait_for(lock, std::chrono::seconds(20), [&] { return done; }))
        kill(static_cast<pid_t>(pid), SIGKILL);
    });
  });
  {
    const std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  ended.notify_all();
  if (guard.joinable()) guard.join();
  return result;
#endif
}

// What replacing or rewriting a file changes even when its bytes stay the
// same: which file it is and its times.
std::vector<long long> Stamp(const std::string& path) {
#ifdef _WIN32
  return {static_cast<long long>(
      std::filesystem::last_write_time(std::filesystem::u8path(path)).time_since_epoch().count())};
#else
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return {static_cast<long long>(st.st_dev), static_cast<long long>(st.st_ino),
          st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
          st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
#endif
}

// What a dry run leaves as it is: each regular file under `dir`, its bytes,
// which file it is and its times.
std::map<std::string, std::pair<std::vector<long long>, Bytes>> FolderState(
    const std::string& dir) {
  std::map<std::string, std::pair<std::vector<long long>, Bytes>> state;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::filesystem::u8path(dir))) {
    std::error_code error;
    if (!entry.is_regular_file(error)) continue;
    const std::string path = entry.path().u8string();
    state[path] = {Stamp(path), ReadBytes(path)};
  }
  return state;
}

using PutRunner = std::function<RunResult(const std::vector<std::string>&, const std::string&)>;
RunResult RunPut(const std::vector<std::string>& args, const std::string& dir) {
  return RunProgram(Put(), args, dir);
}

// Runs d88put with `args` in `dir`, first with `dry` (--dry-run or -n)
// before them: that run changes no file under `dir`, and ends and speaks as
// the real run then does, "would put" for "putting". Returns the real run.
RunResult PutAfterADryRun(const std::vector<std::string>& args, const std::string& dir,
                          const std::string& dry = "--dry-run", const PutRunner& run = RunPut) {
  const auto before = FolderState(dir);
  std::vector<std::string> dryArgs = {dry};
  dryArgs.insert(dryArgs.end(), args.begin(), args.end());
  const RunResult would = run(dryArgs, dir);
  EXPECT_TRUE(FolderState(dir) == before) << "the dry run changed a file";
  const RunResult real = run(args, dir);
  std::string out = real.out;
  for (std::size_t at = 0; (at = out.find("putting ... ", at)) != std::string::npos;)
    out.replace(at, 12, "would put ... ");
  EXPECT_EQ(would.status, real.status) << would.err;
  EXPECT_EQ(would.out, out);
  EXPECT_EQ(would.err, real.err);
  return real;
}

std::vector<std::pair<std::string, Disk>> RoundTripDisks() {
  std::vector<std::pair<std::string, Disk>> disks;
  disks.push_back({"in order", {{StandardDisk(40, 2, 16, 1)}, {}}});
  disks.push_back({"shuffled and interleaved", {{StandardDisk(40, 2, 16, 1, true)}, {}}});
  {
    // Tracks stored in two orders on one disk: a file across them is put
    // into each by its own order.
    DiskImage disk = StandardDisk(40, 2, 16, 1);
    for (int track = 1; track < 80; track += 3)
      disk.tracks[track] = StandardTrack(track / 2, track % 2, 16, 1, true);
    disks.push_back({"every third track interleaved", {{disk}, {}}});
  }
  {
    DiskImage disk = StandardDisk(40, 2, 16, 1, true);
    // Copy protection: a second record with the ID of the first, stored after it.
    disk.tracks[73].push_back(Sector(36, 1, 1, 1, Bytes(256, 0xAA)));
    disk.tracks[0].insert(disk.tracks[0].begin() + 3, Sector(0, 0, 5, 1, Bytes(256, 0xBB)));
    disks.push_back({"duplicate IDs", {{disk}, {}}});
  }
  {
    DiskImage disk = StandardDisk(40, 2, 16, 1);
    for (int track : {5, 17, 75}) {
      for (SectorRecord& s : disk.tracks[track]) s.data = SectorPattern(s.c, s.h, s.r, 300);
    }
    disks.push_back({"records longer than 256 bytes", {{disk}, {}}});
  }
  {
    DiskImage other = StandardDisk(40, 2, 16, 1, true);
    for (auto& [track, records] : other.tracks) {
      for (SectorRecord& s : records) s.data.assign(256, 0x5A);
    }
    disks.push_back({"three images", {{StandardDisk(40, 2, 16, 1), other, other}, {}}});
  }
  disks.push_back({"bytes past the last image", {{StandardDisk(40, 2, 16, 1)}, Bytes(777, 0x3C)}});
  {
    // A header d88list calls no D88 disk's: no known medium, and a size
    // past the end of the file. Its sectors are found all the same.
    DiskImage disk = StandardDisk(40, 2, 16, 1);
    disk.mediaType = 0x99;
    disk.diskSize = static_cast<std::int64_t>(Serialize(disk).size()) + 1;
    disks.push_back({"a header unlike a disk's", {{disk}, {}}});
  }
  {
    // DRIVER's first sector lies across 0x20000, where one 128 KiB piece of
    // the copy ends and the next begins.
    DiskImage disk = StandardDisk(40, 2, 16, 1);
    disk.gapBefore[5] = 0x20000 - 16 - 100 - (kImageHeaderSize + 5 * 16 * (16 + 256));
    disks.push_back({"a sector across a buffer's end", {{disk}, {}}});
  }
  return disks;
}

TEST(D88Put, PutBackAfterACutLeavesTheImageAsItWas) {
  std::vector<std::pair<std::string, Bytes>> images = {{"the bundled sample", {}}};
  ASSERT_TRUE(ReadFileBytes(D88_SAMPLE_PATH, images[0].second));
  for (const auto& [what, disk] : RoundTripDisks()) images.push_back({what, disk.Serialized()});
  for (const auto& [what, image] : images) {
    SCOPED_TRACE(what);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("disk.d88"), image));
    ASSERT_EQ(RunProgram(Cut(), {dir.File("disk.d88")}, dir.path()).status, 0);
    const std::vector<long long> stamp = Stamp(dir.File("disk.d88"));
    ASSERT_FALSE(stamp.empty());
    const RunResult put = PutAfterADryRun({dir.File("disk.d88")}, dir.path());
    EXPECT_EQ(put.status, 0) << put.err;
    EXPECT_EQ(put.err, "");
    EXPECT_EQ(Stamp(dir.File("disk.d88")), stamp) << "the image was written, not left alone";
    std::string lines;
    for (const PlanRow& row : kPlanRows) {
      lines += "putting ... " + std::string(row.name) + " (" + std::to_string(PlanLength(row)) +
               " bytes, unchanged)\n";
    }
    EXPECT_EQ(put.out, Lines(lines));
    EXPECT_TRUE(ReadBytes(dir.File("disk.d88")) == image) << "the image changed";
  }
}

TEST(D88Put, EditedBlocksComeBackAndNothingElseChanges) {
  for (const auto& [what, disk] : RoundTripDisks()) {
    SCOPED_TRACE(what);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("disk.d88"), disk.Serialized()));
    // A whole PROG across four tracks, a whole MUS01, and a MUS05 shorter
    // than its cut, which replaces only what it holds.
    const std::vector<std::pair<std::string, Bytes>> edits = {
        {"PROG", Edited("PROG", Length("PROG"))},
        {"DRIVER", Edited("DRIVER", 4096)},
        {"MUS01", Edited("MUS01", 4096)},
        {"MUS05", Edited("MUS05", 1000)}};
    Disk want = disk;
    for (const auto& [name, bytes] : edits) {
      ASSERT_TRUE(WriteFile(dir.File(name), bytes));
      PutInto(want.images[0], name, bytes);
    }
    const RunResult put =
        PutAfterADryRun({dir.File("disk.d88"), "PROG", "DRIVER", "MUS01", "MUS05"}, dir.path());
    EXPECT_EQ(put.status, 0) << put.err;
    std::string lines;
    for (const auto& [name, bytes] : edits) lines += PutLine(disk.images[0], name, bytes);
    EXPECT_EQ(put.out, Lines(lines));
    EXPECT_TRUE(ReadBytes(dir.File("disk.d88")) == want.Serialized())
        << "bytes outside the replaced data changed";
    EXPECT_TRUE(Leftovers(dir).empty());

    TempDir again;
    ASSERT_EQ(RunProgram(Cut(), {dir.File("disk.d88")}, again.path()).status, 0);
    EXPECT_TRUE(ReadBytes(again.File("PROG")) == edits[0].second);
    EXPECT_TRUE(ReadBytes(again.File("DRIVER")) == edits[1].second);
    EXPECT_TRUE(ReadBytes(again.File("MUS01")) == edits[2].second);
    Bytes mus05 = ReadBytes(again.File("MUS05"));
    ASSERT_EQ(mus05.size(), 3072u);
    EXPECT_TRUE(Bytes(mus05.begin(), mus05.begin() + 1000) == edits[3].second);
  }
}

TEST(D88Put, RunsTwiceInOneProcess) {
  // The program's main twice, one run after the other in folders of their
  // own: the second knows nothing of the first's image number, files or
  // report.
  struct Put {
    Disk disk;
    std::vector<std::string> args;
    std::size_t image;  // the one the files go into
    std::vector<std::pair<std::string, Bytes>> files;
  };
  DiskImage other = StandardDisk(40, 2, 16, 1, true);
  for (auto& [track, records] : other.tracks) {
    for (SectorRecord& s : records) s.data.assign(256, 0x5A);
  }
  const Put puts[] = {
      {{{StandardDisk(40, 2, 16, 1), other, other}, {}},
       {"--image", "1", "disk.d88", "PROG", "MUS05"},
       1,
       {{"PROG", Edited("PROG", Length("PROG"))}, {"MUS05", Edited("MUS05", 1000)}}},
      // No NAME: the one file in the folder.
      {{{StandardDisk(40, 2, 16, 1, true)}, {}},
       {"disk.d88"},
       0,
       {{"DRIVER", Edited("DRIVER", 4096)}}}};
  const std::filesystem::path before = std::filesystem::current_path();
  for (const Put& put : puts) {
    std::string report;
    for (const auto& [name, bytes] : put.files)
      report += PutLine(put.disk.images[put.image], name, bytes);
    SCOPED_TRACE(report);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("disk.d88"), put.disk.Serialized()));
    Disk want = put.disk;
    for (const auto& [name, bytes] : put.files) {
      ASSERT_TRUE(WriteFile(dir.File(name), bytes));
      PutInto(want.images[put.image], name, bytes);
    }
    std::vector<std::string> words = {"d88put"};
    words.insert(words.end(), put.args.begin(), put.args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::filesystem::current_path(std::filesystem::u8path(dir.path()));
    const RunResult run =
        CaptureOutput(dir, [&] { return D88PutMain(static_cast<int>(words.size()), argv.data()); });
    std::filesystem::current_path(before);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, Lines(report));
    EXPECT_TRUE(ReadBytes(dir.File("disk.d88")) == want.Serialized()) << "the image is not right";
  }
}

TEST(D88Put, AOneByteEditAfterACutIsPut) {
  // A byte past the first sector, and the last byte, three tracks on.
  const struct {
    std::string name;
    std::size_t at;
  } edits[] = {{"DRIVER", 300}, {"PROG", 16127}};
  for (const auto& [what, disk] : RoundTripDisks()) {
    for (const auto& edit : edits) {
      SCOPED_TRACE(what + ", " + edit.name + " byte " + std::to_string(edit.at));
      TempDir dir;
      ASSERT_TRUE(WriteFile(dir.File("disk.d88"), disk.Serialized()));
      ASSERT_EQ(RunProgram(Cut(), {dir.File("disk.d88")}, dir.path()).status, 0);
      Bytes bytes = ReadBytes(dir.File(edit.name));
      ASSERT_EQ(bytes.size(), Length(edit.name));
      bytes[edit.at] ^= 0xFF;
      ASSERT_TRUE(WriteFile(dir.File(edit.name), bytes));
      Disk want = disk;
      PutInto(want.images[0], edit.name, bytes);

      const RunResult put = PutAfterADryRun({dir.File("disk.d88")}, dir.path(), "-n");
      EXPECT_EQ(put.status, 0) << put.err;
      std::string lines;
      for (const PlanRow& row : kPlanRows) {
        lines += "putting ... " + std::string(row.name) + " (" + std::to_string(PlanLength(row)) +
                 " bytes, " + (edit.name == row.name ? "1 byte in 1 sector changed" : "unchanged") +
                 ")\n";
      }
      EXPECT_EQ(put.out, Lines(lines));
      EXPECT_TRUE(ReadBytes(dir.File("disk.d88")) == want.Serialized());
      TempDir again;
      ASSERT_EQ(RunProgram(Cut(), {dir.File("disk.d88")}, again.path()).status, 0);
      EXPECT_TRUE(ReadBytes(again.File(edit.name)) == bytes) << "the edit is not in the image";
    }
  }
}

// Damaged disks, on which cuts come out short: what a cut took goes back
// where it came from, and the zeros it wrote past that must stay zeros.
struct DamagedCase {
  const char* what;
  Bytes image;
  std::string file;     // a file the cut writes short
  std::size_t inside;   // a byte of it the cut took from the image
  std::size_t padding;  // a byte of it the cut wrote as a zero
};

std::vector<DamagedCase> DamagedCases() {
  std::vector<DamagedCase> cases;
  // Head 1 absent: PROG gets track 0's 15 sectors from R2 on.
  cases.push_back({"one side", Serialize(StandardDisk(40, 1, 16, 1)), "PROG", 1000, 15 * 256});
  {
    DiskImage disk;
    disk.tracks[0] = StandardTrack(0, 0, 16, 1, true);
    cases.push_back({"only track 0", Serialize(disk), "PROG", 15 * 256 - 1, 15 * 256});
  }
  {
    // MUS02's sixth sector holds 200 bytes.
    Bytes damaged;
    EXPECT_TRUE(ReadFileBytes(D88_DAMAGED_PATH, damaged));
    cases.push_back({"the damaged example", damaged, "MUS02", 5 * 256 + 199, 5 * 256 + 200});
  }
  {
    DiskImage disk = StandardDisk(40, 2, 16, 1);
    disk.tracks[75][7].data.resize(100);  // MUS03's last sector
    cases.push_back(
        {"a short record at the end of a run", Serialize(disk), "MUS03", 7 * 256 + 99, 2047});
  }
  {
    // Track 77 is stored last: the file ends 50 bytes into MUS05's fifth sector.
    const Bytes whole = Serialize(StandardDisk(39, 2, 16, 1));
    const std::size_t end = whole.size() - 12 * (16 + 256) + 16 + 50;
    cases.push_back({"a file that ends inside a record",
                     Bytes(whole.begin(), whole.begin() + static_cast<long>(end)), "MUS05",
                     4 * 256 + 49, 4 * 256 + 50});
  }
  return cases;
}

using Json = nlohmann::json;

// The --json document, parsed strictly: one JSON value and nothing after it.
Json PutDocument(const RunResult& run) {
  Json json = Json::parse(run.out, nullptr, false);
  EXPECT_FALSE(json.is_discarded()) << "not JSON: " << run.out << run.err;
  return json;
}

std::set<std::string> Keys(const Json& object) {
  std::set<std::string> keys;
  for (const auto& item : object.items()) keys.insert(item.key());
  return keys;
}

const std::set<std::string> kDocumentKeys = {"format", "image",    "image_index",      "outcome",
                                             "files",  "problems", "problems_left_off"};
const std::set<std::string> kFileKeys = {"name",  "path",   "cut",           "action",
                                         "size",  "placed", "changed_bytes", "changed_sectors",
                                         "reason"};

// What each file changes, in the report and in the document: the bytes
// that differ and the sectors they are in, on the disk cut from.
TEST(D88Put, SaysHowManyBytesInHowManySectorsEachFileChanges) {
  const DiskImage disk = StandardDisk(40, 2, 16, 1);
  DiskImage other = StandardDisk(40, 2, 16, 1, true);
  for (auto& [track, records] : other.tracks) {
    for (SectorRecord& s : records) s.data.assign(256, 0x5A);
  }
  // MUS00 as another disk's cut gives it.
  Bytes foreign;
  for (const PlanSector& at : PlanSectors(Row("MUS00"))) {
    const Bytes data = other.tracks.at(at.track).front().data;
    foreign.insert(foreign.end(), data.begin(), data.end());
  }
  const struct {
    const char* what;
    std::string name;
    std::vector<std::size_t> flipped;  // bytes of the cut's file changed; none: the file as cut
    bool fromOther;
    std::string words;
    std::vector<int> sectors;  // the R of each sector changed
  } cases[] = {
      {"one byte in one sector", "DRIVER", {300}, false, "1 byte in 1 sector changed", {2}},
      {"bytes in several sectors",
       "PROG",
       {0, 1, 300, 16127},
       false,
       "4 bytes in 3 sectors changed",
       {2, 3, 16}},
      {"a block cut from another disk", "MUS00", {}, true, "", {}},
      {"a file as it was cut", "MUS01", {}, false, "unchanged", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string image = dir.File("disk.d88");
    ASSERT_TRUE(WriteFile(image, Serialize(disk)));
    ASSERT_EQ(RunProgram(Cut(), {image}, dir.path()).status, 0);
    Bytes bytes = c.fromOther ? foreign : ReadBytes(dir.File(c.name));
    for (std::size_t at : c.flipped) bytes.at(at) ^= 0xFF;
    ASSERT_TRUE(WriteFile(dir.File(c.name), bytes));
    // Every byte of the other disk's block differs from this one's but a
    // few that happen to agree.
    const std::string words = c.fromOther ? ChangeWords(disk, c.name, bytes) : c.words;
    const RunResult json = RunProgram(Put(), {"--json", "-n", image, c.name}, dir.path());
    EXPECT_EQ(json.status, 0) << json.err;
    const Json document = PutDocument(json);
    ASSERT_EQ(document["files"].size(), 1u);
    const Json& file = document["files"][0];
    EXPECT_EQ(file["action"], c.words == "unchanged" ? "unchanged" : "put");
    const long long changed = file["changed_bytes"].get<long long>();
    if (c.fromOther) {
      EXPECT_GT(changed, 4000) << "a foreign block shows as thousands of bytes";
      EXPECT_EQ(file["changed_sectors"].size(), 16u);
    } else {
      EXPECT_EQ(changed, static_cast<long long>(c.flipped.size()));
      std::vector<int> sectors;
      for (const Json& sector : file["changed_sectors"]) sectors.push_back(sector["sector"][2]);
      EXPECT_EQ(sectors, c.sectors);
    }
    long long sum = 0;
    for (const Json& sector : file["changed_sectors"])
      sum += sector["changed_bytes"].get<long long>();
    EXPECT_EQ(sum, changed);
    const RunResult put = RunProgram(Put(), {image, c.name}, dir.path());
    EXPECT_EQ(put.status, 0) << put.err;
    EXPECT_EQ(put.out, Lines("putting ... " + c.name + " (" + std::to_string(Length(c.name)) +
                             " bytes, " + words + ")\n"));
  }
}

// The document of each way a run ends, read strictly: every field there,
// and nothing else.
TEST(D88Put, JsonGivesTheOutcomeFilesAndProblemsAsData) {
  DiskImage disk = StandardDisk(40, 2, 16, 1);
  const Bytes before = Serialize(disk);
  const Bytes prog = Edited("PROG", Length("PROG"));
  PutInto(disk, "PROG", prog);
  const Bytes after = Serialize(disk);
  Bytes protectedImage = before;
  protectedImage[0x1A] = 0x10;
  const struct {
    const char* what;
    std::vector<std::string> options;
    Bytes image;
    int status;
    std::string outcome, action;
    std::string problem;  // the kind of the run's one problem, if any
  } cases[] = {
      {"a replace", {}, before, 0, "replaced", "put", ""},
      {"a dry run", {"--dry-run"}, before, 0, "dry_run", "put", ""},
      {"an image that holds the files", {}, after, 0, "nothing_written", "unchanged", ""},
      {"a write-protected image",
       {},
       protectedImage,
       1,
       "nothing_written",
       "put",
       "write_protected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string image = dir.File("disk.d88");
    ASSERT_TRUE(WriteFile(image, c.image));
    ASSERT_TRUE(WriteFile(dir.File("PROG"), prog));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--json", image, "PROG"});
    const RunResult run = RunProgram(Put(), args, dir.path());
    EXPECT_EQ(run.status, c.status) << run.err;
    const Json document = PutDocument(run);
    EXPECT_EQ(Keys(document), kDocumentKeys);
    EXPECT_EQ(document["format"], 1);
    EXPECT_EQ(document["image"], image);
    EXPECT_EQ(document["image_index"], 0);
    EXPECT_EQ(document["outcome"], c.outcome);
    ASSERT_EQ(document["files"].size(), 1u);
    const Json& file = document["files"][0];
    EXPECT_EQ(Keys(file), kFileKeys);
    EXPECT_EQ(file["name"], "PROG");
    EXPECT_EQ(file["path"], "PROG");
    EXPECT_EQ(file["cut"], Json::parse(R"({"track": 0, "from": [0, 0, 2, 1], "length": 16128})"));
    EXPECT_EQ(file["action"], c.action);
    EXPECT_EQ(file["size"], 16128);
    EXPECT_EQ(file["placed"], 16128);
    EXPECT_TRUE(file["reason"].is_null());
    EXPECT_EQ(file["changed_bytes"] == 0, c.action == "unchanged");
    EXPECT_EQ(document["problems_left_off"], 0);
    // The problems are the lines on standard error, each as data, before
    // the line that ends a refused run.
    std::string lines;
    for (const Json& problem : document["problems"]) {
      lines += "d88put: " + problem["text"].get<std::string>() + "\n";
    }
    if (c.status != 0) lines += "d88put: nothing was written; " + image + " is unchanged\n";
    EXPECT_EQ(Lines(lines), run.err);
    if (c.problem.empty()) {
      EXPECT_TRUE(document["problems"].empty());
    } else {
      ASSERT_EQ(document["problems"].size(), 1u);
      const Json& problem = document["problems"][0];
      EXPECT_EQ(problem["kind"], c.problem);
      EXPECT_EQ(problem["image"], image);
      EXPECT_EQ(problem["byte"], 0x10);
    }
    EXPECT_TRUE(ReadBytes(image) == (c.outcome == "replaced" ? after : c.image));
  }
}

// A refused file says why, as data; the run writes nothing.
TEST(D88Put, JsonGivesARefusedFilesReasonAsData) {
  TempDir dir;
  const std::string image = dir.File("disk.d88");
  const Bytes before = Serialize(StandardDisk(40, 2, 16, 1));
  ASSERT_TRUE(WriteFile(image, before));
  ASSERT_TRUE(WriteFile(dir.File("PROG"), Edited("PROG", Length("PROG"))));
  ASSERT_TRUE(WriteFile(dir.File("MUS05"), Edited("MUS05", 5000)));
  ASSERT_TRUE(WriteFile(dir.File("MUS04"), {}));
  const RunResult run =
      RunProgram(Put(), {"--json", image, "PROG", "MUS05", "MUS04", "MUS03"}, dir.path());
  EXPECT_EQ(run.status, 1);
  const Json document = PutDocument(run);
  EXPECT_EQ(Keys(document), kDocumentKeys);
  EXPECT_EQ(document["outcome"], "nothing_written");
  // MUS03, named but not there, is refused too.
  ASSERT_EQ(document["files"].size(), 4u);
  const Json& files = document["files"];
  EXPECT_EQ(files[0]["action"], "put");
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(Keys(files[i]), kFileKeys);
    EXPECT_EQ(files[i]["action"], "refused");
    for (const char* key : {"size", "placed", "changed_bytes", "changed_sectors"})
      EXPECT_TRUE(files[i][key].is_null()) << key;
  }
  EXPECT_EQ(files[1]["reason"], Json::parse(R"({"kind": "too_long", "file": "MUS05",
      "size": 5000, "length": 3072,
      "text": "MUS05 holds 5000 bytes, more than the 3072 of its cut"})"));
  EXPECT_EQ(files[2]["reason"],
            Json::parse(R"({"kind": "empty", "file": "MUS04", "text": "MUS04 is empty"})"));
  EXPECT_EQ(files[3]["reason"]["kind"], "cannot_open");
  EXPECT_EQ(files[3]["reason"]["file"], "MUS03");
  EXPECT_EQ(files[3]["reason"]["error"], std::strerror(ENOENT));
  ASSERT_EQ(document["problems"].size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(document["problems"][i], files[i + 1]["reason"]);
  EXPECT_TRUE(ReadBytes(image) == before);
}

// The document without its words: every field named "text" dropped.
Json WithoutWords(Json json) {
  if (json.is_object()) json.erase("text");
  if (json.is_structured()) {
    for (Json& item : json) item = WithoutWords(item);
  }
  return json;
}

// A put, a dry run, refusals, a usage error and the help, in the language
// the environment asks for; the exit status and the document but its words
// are the same in either.
TEST(D88Put, SpeaksTheLanguageTheEnvironmentAsks) {
  const DiskImage disk = StandardDisk(40, 2, 16, 1);
  DiskImage guarded = disk;
  guarded.writeProtect = 0x10;
  const std::string put = std::to_string(Length("DRIVER")) + " バイト、1 セクタの 1 バイトを変更";
  const struct {
    const char* what;
    const DiskImage& image;
    std::vector<std::string> args;  // "IMAGE": the image; DRIVER is edited, MUS05 too long
    int status;
    std::string out;  // the Japanese run's, with "IMAGE" for the image's name
    std::string err;
  } cases[] = {
      {"a put", disk, {"IMAGE", "DRIVER"}, 0, "書き込み中 ... DRIVER（" + put + "）\n", ""},
      {"a dry run",
       disk,
       {"-n", "IMAGE", "DRIVER"},
       0,
       "書き込み予定 ... DRIVER（" + put + "）\n",
       ""},
      {"a write-protected image",
       guarded,
       {"IMAGE", "DRIVER"},
       1,
       "",
       "d88put: IMAGE は書き込み禁止です（0x1A が 0x10）。--force "
       "を付ければそれでも書き込みます\n"
       "d88put: 何も書き込んでいません。IMAGE は変更されていません\n"},
      {"a file too long",
       disk,
       {"IMAGE", "DRIVER", "MUS05"},
       1,
       "",
       "d88put: MUS05 は 5000 バイトあり、切り出し範囲の 3072 バイトを超えています\n"
       "d88put: 何も書き込んでいません。IMAGE は変更されていません\n"},
      {"a name of no file",
       disk,
       {"IMAGE", "NOPE"},
       2,
       "",
       "d88put: NOPE は 9 つのファイル（PROG, DRIVER, SUBMUS, "
       "MUS00〜MUS05）のどれでもありません\n"},
      {"an image the file does not hold",
       disk,
       {"--image", "1", "IMAGE", "DRIVER"},
       2,
       "",
       "d88put: IMAGE にはイメージが 1 個しかありません\n"},
      {"a file too short for a disk",
       disk,
       {"tiny.d88", "DRIVER"},
       1,
       "",
       "d88put: tiny.d88: D88 ディスクイメージではありません: ファイルの 6 バイトは 688 "
       "バイトのイメージヘッダに足りません\n"},
      // The system's reason in Japanese; in the document, data as in English.
      {"a file that is not there",
       disk,
       {"IMAGE", "gone/MUS02"},
       1,
       "",
       "d88put: gone/MUS02 を開けません: そのようなファイルやフォルダはありません\n"
       "d88put: 何も書き込んでいません。IMAGE は変更されていません\n"},
      {"the help", disk, {"--help"}, 0, "", ""},
  };
  const auto named = [](std::string text, const std::string& image) {
    for (std::size_t at; (at = text.find("IMAGE")) != std::string::npos;)
      text.replace(at, 5, image);
    return text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool help = c.args[0] == "--help";
    std::map<std::string, RunResult> runs;  // by LANG
    std::map<std::string, Json> documents;
    for (const char* lang : {"C", "ja_JP.UTF-8"}) {
      const ScopedLanguage language(lang);
      TempDir dir;
      for (const char* image : {"disk.d88", "json.d88"})
        ASSERT_TRUE(WriteFile(dir.File(image), Serialize(c.image)));
      ASSERT_EQ(RunProgram(Cut(), {"disk.d88"}, dir.path()).status, 0);
      Bytes driver = ReadBytes(dir.File("DRIVER"));
      driver.at(300) ^= 0xFF;
      ASSERT_TRUE(WriteFile(dir.File("DRIVER"), driver));
      ASSERT_TRUE(WriteFile(dir.File("MUS05"), Edited("MUS05", 5000)));
      ASSERT_TRUE(WriteFile(dir.File("tiny.d88"), Bytes{'h', 'e', 'l', 'l', 'o', '\n'}));
      std::vector<std::string> args;
      std::vector<std::string> json = {"--json"};
      for (const std::string& a : c.args) {
        args.push_back(named(a, "disk.d88"));
        json.push_back(named(a, "json.d88"));
      }
      runs[lang] = RunProgram(Put(), args, dir.path());
      if (!help) documents[lang] = PutDocument(RunProgram(Put(), json, dir.path()));
    }
    const RunResult& english = runs["C"];
    const RunResult& japanese = runs["ja_JP.UTF-8"];
    EXPECT_EQ(english.status, c.status) << english.err;
    EXPECT_EQ(japanese.status, c.status) << japanese.err;
    if (help) {
      EXPECT_EQ(english.out.rfind("Usage: d88put [--force]", 0), 0u) << english.out;
      const std::string start = Lines(
          "使い方: d88put [--force] [--dry-run] [--image N] [--from DIR] IMAGE [NAME...]\n"
          "ファイル NAME（PROG, DRIVER, SUBMUS, MUS00〜MUS05 のいずれか、\n");
      EXPECT_EQ(japanese.out.substr(0, start.size()), start);
      continue;
    }
    EXPECT_EQ(japanese.out, Lines(named(c.out, "disk.d88")));
    EXPECT_EQ(japanese.err, Lines(named(c.err, "disk.d88")));
    const Json& inEnglish = documents["C"];
    const Json& inJapanese = documents["ja_JP.UTF-8"];
    EXPECT_EQ(WithoutWords(inJapanese), WithoutWords(inEnglish));
    // The words of the document are the lines': the first problem's is the
    // run's first line.
    if (!c.err.empty()) {
      ASSERT_FALSE(inJapanese["problems"].empty());
      const std::string line = named(c.err, "json.d88");
      EXPECT_EQ(inJapanese["problems"][0]["text"], line.substr(8, line.find('\n') - 8));
    }
  }
}

TEST(D88Put, OnDamagedDisksPutsBackWhatTheCutTookAndKeepsItsZeros) {
  for (const DamagedCase& c : DamagedCases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string image = dir.File("disk.d88");
    ASSERT_TRUE(WriteFile(image, c.image));
    ASSERT_EQ(RunProgram(Cut(), {image}, dir.path()).status, 0);
    const Bytes cut = ReadBytes(dir.File(c.file));
    ASSERT_EQ(cut.size(), Length(c.file));
    ASSERT_EQ(cut[c.padding], 0);

    // The cut as it is goes back unchanged.
    RunResult put = PutAfterADryRun({image}, dir.path());
    EXPECT_EQ(put.status, 0) << put.err;
    EXPECT_TRUE(ReadBytes(image) == c.image) << "the image changed";

    // One byte it took: only that byte of the image changes.
    Bytes edited = cut;
    edited[c.inside] ^= 0xFF;
    ASSERT_TRUE(WriteFile(dir.File(c.file), edited));
    put = PutAfterADryRun({image, c.file}, dir.path());
    EXPECT_EQ(put.status, 0) << put.err;
    const Bytes after = ReadBytes(image);
    ASSERT_EQ(after.size(), c.image.size());
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (after[i] != c.image[i]) changed.push_back(i);
    }
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(after[changed[0]], edited[c.inside]);
    TempDir again;
    ASSERT_EQ(RunProgram(Cut(), {image}, again.path()).status, 0);
    EXPECT_TRUE(ReadBytes(again.File(c.file)) == edited) << "a new cut does not give it back";

    // One of the zeros: refused, and the image is left as it is.
    ASSERT_TRUE(WriteFile(image, c.image));
    Bytes padded = cut;
    padded[c.padding] = 0x5A;
    ASSERT_TRUE(WriteFile(dir.File(c.file), padded));
    put = PutAfterADryRun({image, c.file}, dir.path());
    EXPECT_EQ(put.status, 1);
    EXPECT_EQ(put.err.rfind("d88put: " + c.file + ": bytes ", 0), 0u) << put.err;
    EXPECT_NE(put.err.find("; byte " + std::to_string(c.padding) + " is 0x5A"), std::string::npos)
        << put.err;
    EXPECT_TRUE(ReadBytes(image) == c.image) << "the image changed";
    EXPECT_TRUE(Leftovers(dir).empty());
  }
}

// A file of zeros whose cut takes nothing has nothing to put, whatever the
// record the run stopped at holds: the run says so and leaves the image.
TEST(D88Put, AFileOfZerosWhoseCutTakesNothingIsSkipped) {
  const struct {
    const char* what;
    std::function<void(DiskImage&)> damage;
  } cases[] = {
      {"an absent track", [](DiskImage& disk) { disk.tracks[76].clear(); }},
      {"a short first record", [](DiskImage& disk) { disk.tracks[76][0].data.resize(200); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    DiskImage disk = StandardDisk(40, 2, 16, 1);
    c.damage(disk);
    const Bytes image = Serialize(disk);
    ASSERT_TRUE(WriteFile(dir.File("disk.d88"), image));
    ASSERT_TRUE(WriteFile(dir.File("MUS04"), Bytes(Length("MUS04"), 0)));
    const std::vector<long long> stamp = Stamp(dir.File("disk.d88"));
    const RunResult put = PutAfterADryRun({dir.File("disk.d88"), "MUS04"}, dir.path());
    EXPECT_EQ(put.status, 0) << put.err;
    EXPECT_EQ(put.out, Lines("skipping ... MUS04 (all zeros, and its cut takes nothing)\n"));
    EXPECT_EQ(put.err, "");
    EXPECT_EQ(Stamp(dir.File("disk.d88")), stamp) << "the image was written, not left alone";
    EXPECT_TRUE(ReadBytes(dir.File("disk.d88")) == image);
  }
}

#ifndef _WIN32
TEST(D88Put, KeepsThePermissionsAndReplacesALinksTarget) {
  TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("disks")));
  const std::string target = dir.File("disks/disk.d88");
  DiskImage disk = StandardDisk(40, 2, 16, 1);
  ASSERT_TRUE(WriteFile(target, Serialize(disk)));
  std::filesystem::permissions(target, std::filesystem::perms(0640));
  std::filesystem::create_symlink("disks/disk.d88", dir.File("link.d88"));
  const Bytes driver = Edited("DRIVER", 4096);
  ASSERT_TRUE(WriteFile(dir.File("DRIVER"), driver));
  PutInto(disk, "DRIVER", driver);

  const RunResult put = RunProgram(Put(), {"link.d88"}, dir.path());
  EXPECT_EQ(put.status, 0) << put.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.d88"))) << "the link stays a link";
  EXPECT_TRUE(ReadBytes(target) == Serialize(disk));
  EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));
}
#endif

void WriteWholeFiles(const TempDir& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    ASSERT_TRUE(WriteFile(dir.File(name), Edited(name, Length(name))));
  }
}

TEST(D88Put, AFileNamedTwiceIsPutOnce) {
  std::vector<std::string> all;
  for (const PlanRow& row : kPlanRows) all.push_back(row.name);
  // Ten names, the last a repeat of the first: more names than there are files.
  std::vector<std::string> ten = all;
  ten.push_back("PROG");
  const struct {
    std::vector<std::string> names, put;
  } cases[] = {{{"PROG", "PROG"}, {"PROG"}}, {ten, all}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.names));
    TempDir dir;
    DiskImage want = StandardDisk(40, 2, 16, 1);
    ASSERT_TRUE(WriteFile(dir.File("disk.d88"), Serialize(want)));
    WriteWholeFiles(dir, all);
    std::string lines;
    for (const std::string& name : c.put) {
      const Bytes bytes = Edited(name, Length(name));
      lines += PutLine(want, name, bytes);
      PutInto(want, name, bytes);
    }
    std::vector<std::string> args = {dir.File("disk.d88")};
    args.insert(args.end(), c.names.begin(), c.names.end());
    const RunResult put = PutAfterADryRun(args, dir.path());
    EXPECT_EQ(put.status, 0) << put.err;
    EXPECT_EQ(put.err, "");
    EXPECT_EQ(put.out, Lines(lines));
    EXPECT_TRUE(ReadBytes(dir.File("disk.d88")) == Serialize(want));
  }
}

// How a case differs from a sound disk with no files beside it.
struct RefusalCase {
  const char* what;
  std::function<void(DiskImage&)> disk;
  std::function<void(Bytes&)> bytes;          // the image as bytes, before it is written
  std::function<void(const TempDir&)> after;  // files, links and permissions
  std::vector<std::string> args;              // after the image
  std::string err;                            // "IMAGE" stands for the image's path
};

const auto kSoundDisk = [](DiskImage&) {};
const auto kAsBuilt = [](Bytes&) {};

void MakeWriteProtected(Bytes& image) { image[0x1A] = 0x10; }

// Track 5 pointed into the data of track 17's first record, where a header
// for DRIVER's first sector is planted: DRIVER's data and SUBMUS's share bytes.
std::uint32_t SharedAt(const Bytes& image) {
  return ReadLe32(image.data() + 0x20 + 4 * 17) + 16 + 16;
}
void MakeSharedSectors(Bytes& image) {
  const std::uint32_t header = SharedAt(image) - 16;
  const std::uint8_t fake[16] = {2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  std::copy(fake, fake + 16, image.begin() + header);
  PutLe32(image, 0x20 + 4 * 5, header);
}

// On Windows, the read-only attribute.
void MakeReadOnly(const TempDir& dir) {
  WriteWholeFiles(dir, {"PROG"});
  std::filesystem::permissions(dir.File("disk.d88"), std::filesystem::perms(0444));
}

#ifndef _WIN32
void MakeHardLinked(const TempDir& dir) {
  WriteWholeFiles(dir, {"PROG"});
  std::filesystem::create_hard_link(dir.File("disk.d88"), dir.File("other.d88"));
}

// PROG to put, and MUS02 made by `make` at its path.
std::function<void(const TempDir&)> BesidePROG(std::function<void(const std::string&)> make) {
  return [make](const TempDir& dir) {
    WriteWholeFiles(dir, {"PROG"});
    make(dir.File("MUS02"));
  };
}
#endif

// The line that ends a refused run.
const std::string kUnchanged = "d88put: nothing was written; IMAGE is unchanged\n";

std::vector<RefusalCase> RefusalCases() {
  std::vector<RefusalCase> cases;
  cases.push_back({"a missing sector",
                   [](DiskImage& disk) { disk.tracks[75].resize(3); },
                   kAsBuilt,
                   [](const TempDir& dir) {
                     WriteWholeFiles(dir, {"MUS03", "MUS00"});
                   },
                   {},
                   "d88put: MUS03: bytes 768 to 2047 have no place in the image (37/1/4/1 is not "
                   "on track 75), so they must be zeros; byte 768 is 0x35\n" +
                       kUnchanged});
  cases.push_back({"a short record",
                   [](DiskImage& disk) { disk.tracks[74][2].data.resize(100); },
                   kAsBuilt,
                   [](const TempDir& dir) { WriteWholeFiles(dir, {"MUS02"}); },
                   {},
                   "d88put: MUS02: bytes 612 to 4095 have no place in the image (37/0/3/1 holds "
                   "only 100 bytes), so they must be zeros; byte 612 is 0x4A\n" +
                       kUnchanged});
  cases.push_back(
      {"a file's last bytes past a short record",
       [](DiskImage& disk) { disk.tracks[74][2].data.resize(100); },
       kAsBuilt,
       [](const TempDir& dir) { ASSERT_TRUE(WriteFile(dir.File("MUS02"), Edited("MUS02", 700))); },
       {},
       "d88put: MUS02: bytes 612 to 699 have no place in the image (37/0/3/1 holds only 100 "
       "bytes), so they must be zeros; byte 612 is 0x4A\n" +
           kUnchanged});
  cases.push_back({"an absent track and a file too long",
                   [](DiskImage& disk) { disk.tracks[76].clear(); },
                   kAsBuilt,
                   [](const TempDir& dir) {
                     WriteWholeFiles(dir, {"MUS04"});
                     ASSERT_TRUE(WriteFile(dir.File("DRIVER"), Bytes(4097, 1)));
                   },
                   {},
                   "d88put: DRIVER holds 4097 bytes, more than the 4096 of its cut\n"
                   "d88put: MUS04: its cut takes nothing from the image (track 76 is absent), so "
                   "the file must be all zeros; byte 0 is 0x48\n" +
                       kUnchanged});
  cases.push_back({"an empty file",
                   kSoundDisk,
                   kAsBuilt,
                   [](const TempDir& dir) { ASSERT_TRUE(WriteFile(dir.File("SUBMUS"), {})); },
                   {},
                   "d88put: SUBMUS is empty\n" + kUnchanged});
  cases.push_back({"no files",
                   kSoundDisk,
                   kAsBuilt,
                   [](const TempDir&) {},
                   {},
                   "d88put: none of the nine files is in this folder\n" + kUnchanged});
  cases.push_back({"a named file that is not there",
                   kSoundDisk,
                   kAsBuilt,
                   [](const TempDir& dir) { WriteWholeFiles(dir, {"PROG"}); },
                   {"PROG", "MUS00"},
                   "d88put: cannot open MUS00: No such file or directory\n" + kUnchanged});
  {
    const Bytes sound = Serialize(StandardDisk(40, 2, 16, 1));
    char at[32];
    std::snprintf(at, sizeof at, "0x%X", static_cast<unsigned>(SharedAt(sound)));
    cases.push_back({"two files sharing bytes",
                     kSoundDisk,
                     MakeSharedSectors,
                     [](const TempDir& dir) {
                       WriteWholeFiles(dir, {"SUBMUS"});
                       ASSERT_TRUE(WriteFile(dir.File("DRIVER"), Bytes(256, 0x44)));
                     },
                     {},
                     std::string("d88put: SUBMUS and DRIVER would both write the bytes at ") + at +
                         ", and they differ there\n" + kUnchanged});
  }
  {
    // Track 2 pointed at a header planted in the data of track 0's R16: PROG
    // takes those bytes twice, and an edit of one copy cannot be put.
    const Bytes sound = Serialize(StandardDisk(40, 2, 16, 1));
    const std::uint32_t r16 = ReadLe32(sound.data() + 0x20) + 15 * (16 + 256) + 16;
    char at[32];
    std::snprintf(at, sizeof at, "0x%X", static_cast<unsigned>(r16 + 16));
    cases.push_back(
        {"one file over one place twice",
         kSoundDisk,
         [r16](Bytes& image) {
           const std::uint8_t fake[16] = {1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
           std::copy(fake, fake + 16, image.begin() + r16);
           PutLe32(image, 0x20 + 4 * 2, r16);
         },
         [](const TempDir& dir) {
           ASSERT_EQ(RunProgram(Cut(), {dir.File("disk.d88")}, dir.path()).status, 0);
           Bytes prog;
           ASSERT_TRUE(ReadFileBytes(dir.File("PROG"), prog));
           prog[14 * 256 + 16] ^= 0xFF;  // R16's byte 16, which is also track 2's byte 0
           ASSERT_TRUE(WriteFile(dir.File("PROG"), prog));
         },
         {"PROG"},
         std::string("d88put: PROG would write the bytes at ") + at + " twice, and differently\n" +
             kUnchanged});
  }
  {
    // MUS04's one sector has its data in image 1, where an edit of MUS04
    // would go: the run is refused, the edit of PROG in image 0 too.
    const Bytes two = TrackRunningIntoTheNextImage();
    char at[32];
    std::snprintf(at, sizeof at, "0x%X", static_cast<unsigned>(ReadLe32(two.data() + 0x1C)));
    cases.push_back({"a block that runs into the next image",
                     kSoundDisk,
                     [two](Bytes& image) { image = two; },
                     [](const TempDir& dir) {
                       ASSERT_EQ(RunProgram(Cut(), {dir.File("disk.d88")}, dir.path()).status, 0);
                       for (const char* name : {"PROG", "MUS04"}) {
                         Bytes bytes;
                         ASSERT_TRUE(ReadFileBytes(dir.File(name), bytes));
                         bytes[0] ^= 0xFF;
                         ASSERT_TRUE(WriteFile(dir.File(name), bytes));
                       }
                     },
                     {"PROG", "MUS04"},
                     std::string("d88put: MUS04: byte 0 would change image 1 of IMAGE (at ") + at +
                         "): the data of 38/0/1/1 on track 76 runs past the end of image 0 into "
                         "it\n" +
                         kUnchanged});
  }
  {
    // The same block in image 63 of a file of 65 images: the reader lists
    // 64, but the bytes it runs into are still the 65th image's header.
    const Bytes two = TrackRunningIntoTheNextImage();
    const Bytes many = BehindBlankImages(63, two);
    char at[32];
    std::snprintf(at, sizeof at, "0x%X",
                  static_cast<unsigned>(many.size() - two.size() + ReadLe32(two.data() + 0x1C)));
    cases.push_back(
        {"a block that runs into an image past the first 64",
         kSoundDisk,
         [many](Bytes& image) { image = many; },
         [](const TempDir& dir) { ASSERT_TRUE(WriteFile(dir.File("MUS04"), Bytes(256, 0x41))); },
         {"--image", "63", "MUS04"},
         std::string("d88put: MUS04: byte 0 would change an image past the first 64 "
                     "of IMAGE (at ") +
             at +
             "): the data of 38/0/1/1 on track 76 runs past the end of image 63 "
             "into it\n" +
             kUnchanged});
  }
  {
    // Byte 0x1A, read as the write-protect flag, is not 0 in a text.
    std::string text;
    for (int i = 0; i < 40; ++i)
      text += "A line of plain text, number " + std::to_string(i) + ".\n";
    cases.push_back({"a text file",
                     kSoundDisk,
                     [text](Bytes& image) { image.assign(text.begin(), text.end()); },
                     [](const TempDir& dir) {
                       WriteWholeFiles(dir, {"PROG", "MUS00"});
                     },
                     {},
                     "d88put: IMAGE: not a D88 disk image, by its header\n"});
  }
  // With nothing to put, what the image forbids does not matter.
  cases.push_back({"a write-protected image and no files",
                   kSoundDisk,
                   MakeWriteProtected,
                   [](const TempDir&) {},
                   {},
                   "d88put: none of the nine files is in this folder\n" + kUnchanged});
  // One line per problem: a file refused is one, beside the image's own.
  cases.push_back({"a write-protected image and a file too long",
                   kSoundDisk,
                   MakeWriteProtected,
                   [](const TempDir& dir) {
                     ASSERT_TRUE(WriteFile(dir.File("MUS04"), Bytes(Length("MUS04") + 1, 0x41)));
                   },
                   {},
                   "d88put: MUS04 holds 1025 bytes, more than the 1024 of its cut\n"
                   "d88put: IMAGE is write-protected (0x10 at 0x1A); --force puts the files all "
                   "the same\n" +
                       kUnchanged});
  cases.push_back({"a write-protected image",
                   kSoundDisk,
                   MakeWriteProtected,
                   [](const TempDir& dir) { WriteWholeFiles(dir, {"PROG"}); },
                   {},
                   "d88put: IMAGE is write-protected (0x10 at 0x1A); --force puts the files all "
                   "the same\n" +
                       kUnchanged});
  cases.push_back(
      {"a read-only image",
       kSoundDisk,
       kAsBuilt,
       MakeReadOnly,
       {},
       "d88put: IMAGE is read-only; --force puts the files all the same\n" + kUnchanged});
#ifndef _WIN32
  cases.push_back({"a hard-linked image",
                   kSoundDisk,
                   kAsBuilt,
                   MakeHardLinked,
                   {},
                   "d88put: IMAGE has 2 names (hard links), which would keep the old image; "
                   "--force puts the files all the same\n" +
                       kUnchanged});
  // Only a regular file is read: a FIFO no one writes would hang the run.
  cases.push_back(
      {"a FIFO named MUS02",
       kSoundDisk,
       kAsBuilt,
       BesidePROG([](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }),
       {},
       "d88put: MUS02 is not a regular file (a FIFO)\n" + kUnchanged});
  cases.push_back({"a link to a device named MUS02",
                   kSoundDisk,
                   kAsBuilt,
                   BesidePROG([](const std::string& path) {
                     std::filesystem::create_symlink("/dev/null", path);
                   }),
                   {},
                   "d88put: MUS02 is not a regular file (a character device)\n" + kUnchanged});
  cases.push_back(
      {"a folder named MUS02",
       kSoundDisk,
       kAsBuilt,
       BesidePROG([](const std::string& path) { std::filesystem::create_directory(path); }),
       {},
       "d88put: MUS02 is not a regular file (a directory)\n" + kUnchanged});
  // Something is there under the name, with no NAME given: not passed over.
  cases.push_back({"a link that leads nowhere named MUS02",
                   kSoundDisk,
                   kAsBuilt,
                   BesidePROG([](const std::string& path) {
                     std::filesystem::create_symlink("nowhere", path);
                   }),
                   {},
                   "d88put: cannot open MUS02: No such file or directory (a symbolic link that "
                   "leads nowhere)\n" +
                       kUnchanged});
#endif
  return cases;
}

// The case's image, written as "disk.d88" in `dir` with its files beside it.
Bytes Prepare(const RefusalCase& c, const TempDir& dir) {
  DiskImage disk = StandardDisk(40, 2, 16, 1);
  c.disk(disk);
  Bytes image = Serialize(disk);
  c.bytes(image);
  EXPECT_TRUE(WriteFile(dir.File("disk.d88"), image));
  c.after(dir);
  return image;
}

TEST(D88Put, RefusesTheWholeRunAndLeavesTheImageAlone) {
  for (const RefusalCase& c : RefusalCases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Bytes image = Prepare(c, dir);
    const std::string path = dir.File("disk.d88");
    std::vector<std::string> args = {path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = PutAfterADryRun(args, dir.path(), "-n", RunGuarded);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    std::string err = c.err;
    for (std::size_t at; (at = err.find("IMAGE")) != std::string::npos;) err.replace(at, 5, path);
    EXPECT_EQ(run.err, Lines(err));
    EXPECT_TRUE(ReadBytes(path) == image) << "the image changed";
    EXPECT_TRUE(Leftovers(dir).empty());
  }
}

// Whether --force is the whole answer to the case's refusal: its one line
// before the closing one says so.
bool ForceAlone(const RefusalCase& c) {
  return c.err.find("--force") != std::string::npos &&
         c.err.find('\n') + 1 + kUnchanged.size() == c.err.size();
}

TEST(D88Put, ForcePutsIntoAProtectedImage) {
  for (const RefusalCase& c : RefusalCases()) {
    if (!ForceAlone(c)) continue;
    // The option before the image, or after it and among the names.
    for (const bool after : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (after ? ", --force after the image" : ""));
      TempDir dir;
      Bytes image = Prepare(c, dir);
      const std::string path = dir.File("disk.d88");
      const auto mode = std::filesystem::status(path).permissions();
      const RunResult run =
          PutAfterADryRun(after ? std::vector<std::string>{path, "--force", "PROG"}
                                : std::vector<std::string>{"--force", path},
                          dir.path());
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out,
                Lines(PutLine(StandardDisk(40, 2, 16, 1), "PROG", Edited("PROG", Length("PROG")))));
      EXPECT_EQ(std::filesystem::status(path).permissions(), mode);
      DiskImage want = StandardDisk(40, 2, 16, 1);
      PutInto(want, "PROG", Edited("PROG", Length("PROG")));
      Bytes wantBytes = Serialize(want);
      c.bytes(wantBytes);
      EXPECT_TRUE(ReadBytes(path) == wantBytes);
      if (PathExists(dir.File("other.d88"))) {
        EXPECT_TRUE(ReadBytes(dir.File("other.d88")) == image)
            << "the other name keeps the old image";
      }
    }
  }
}

// The same images, with files that are what the image holds already: nothing
// is written, so nothing is refused.
TEST(D88Put, AProtectedImageThatTheFilesLeaveAsItIsIsNotRefused) {
  for (const RefusalCase& c : RefusalCases()) {
    if (!ForceAlone(c)) continue;
    SCOPED_TRACE(c.what);
    TempDir dir, cut;
    const Bytes image = Prepare(c, dir);
    const std::string path = dir.File("disk.d88");
    ASSERT_TRUE(WriteFile(cut.File("disk.d88"), image));
    ASSERT_EQ(RunProgram(Cut(), {cut.File("disk.d88")}, cut.path()).status, 0);
    ASSERT_TRUE(WriteFile(dir.File("PROG"), ReadBytes(cut.File("PROG"))));
    const auto mode = std::filesystem::status(path).permissions();
    const auto links = std::filesystem::hard_link_count(path);
    const auto before = FolderState(dir.path());
    const RunResult run = PutAfterADryRun({path}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Lines("putting ... PROG (16128 bytes, unchanged)\n"));
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(FolderState(dir.path()) == before) << "a file was written";
    EXPECT_EQ(std::filesystem::status(path).permissions(), mode);
    EXPECT_EQ(std::filesystem::hard_link_count(path), links);
  }
}

// Files of several images of different sizes, for --image.
std::vector<std::pair<std::string, Disk>> MultiImageDisks() {
  // MUS03's run ends after three sectors, and MUS04's track is absent.
  DiskImage damaged = StandardDisk(39, 2, 16, 1);
  damaged.tracks[75].resize(3);
  damaged.tracks[76].clear();
  DiskImage longer = StandardDisk(40, 2, 16, 1);
  for (int track : {5, 17}) {
    for (SectorRecord& s : longer.tracks[track]) s.data = SectorPattern(s.c, s.h, s.r, 300);
  }
  longer.writeProtect = 0x10;
  DiskImage first = StandardDisk(40, 2, 16, 1);
  first.writeProtect = 0x10;
  return {{"a sound disk, a damaged one, a write-protected one, bytes after them",
           {{StandardDisk(40, 2, 16, 1), damaged, longer}, Bytes(777, 0x3C)}},
          {"a write-protected first image", {{first, StandardDisk(40, 2, 16, 1, true)}, {}}}};
}

TEST(D88Put, PutsIntoImageNAndChangesNothingElse) {
  // Each file shorter than its cut or as long, inside what the damaged disk
  // holds too.
  const std::vector<std::pair<std::string, Bytes>> edits = {
      {"PROG", Edited("PROG", Length("PROG"))},
      {"DRIVER", Edited("DRIVER", 4096)},
      {"MUS03", Edited("MUS03", 768)},
      {"MUS05", Edited("MUS05", 1000)}};
  for (const auto& [what, disk] : MultiImageDisks()) {
    for (std::size_t n = 0; n < disk.images.size(); ++n) {
      SCOPED_TRACE(what + ", image " + std::to_string(n));
      TempDir dir;
      const std::string path = dir.File("disk.d88");
      ASSERT_TRUE(WriteFile(path, disk.Serialized()));
      Disk want = disk;
      std::vector<std::string> args = {"--image", std::to_string(n), path};
      for (const auto& [name, bytes] : edits) {
        ASSERT_TRUE(WriteFile(dir.File(name), bytes));
        PutInto(want.images[n], name, bytes);
        args.push_back(name);
      }
      // The write-protect byte of image N's header is the one that counts.
      const DiskImage& image = disk.images[n];
      if (image.writeProtect != 0) {
        std::size_t at = 0x1A;
        for (std::size_t i = 0; i < n; ++i) at += Serialize(disk.images[i]).size();
        char where[32];
        std::snprintf(where, sizeof where, "0x%zX", at);
        const RunResult refused = PutAfterADryRun(args, dir.path());
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(
            refused.err,
            Lines("d88put: " + (n == 0 ? path : "image " + std::to_string(n) + " of " + path) +
                  " is write-protected (0x10 at " + where +
                  "); --force puts the files all the same\n"
                  "d88put: nothing was written; " +
                  path + " is unchanged\n"));
        EXPECT_TRUE(ReadBytes(path) == disk.Serialized()) << "the image changed";
        args.push_back("--force");
      }
      std::string lines, again;
      for (const auto& [name, bytes] : edits) {
        lines += PutLine(disk.images[n], name, bytes);
        again += PutLine(want.images[n], name, bytes);
      }
      RunResult put = PutAfterADryRun(args, dir.path());
      EXPECT_EQ(put.status, 0) << put.err;
      EXPECT_EQ(put.out, Lines(lines));
      EXPECT_TRUE(ReadBytes(path) == want.Serialized())
          << "bytes outside image N's taken sectors changed";
      // The cuts of image N now give the files back.
      put = PutAfterADryRun(args, dir.path(), "-n");
      EXPECT_EQ(put.status, 0) << put.err;
      EXPECT_EQ(put.out, Lines(again));
      EXPECT_TRUE(Leftovers(dir).empty());

      // Past its third sector MUS03 has a place in the sound images only.
      const Bytes mus03 = Edited("MUS03", 1024);
      ASSERT_TRUE(WriteFile(dir.File("MUS03"), mus03));
      const bool short03 = image.tracks.at(75).size() == 3;
      if (!short03) PutInto(want.images[n], "MUS03", mus03);
      put = PutAfterADryRun({"--force", "--image=" + std::to_string(n), path, "MUS03"}, dir.path());
      EXPECT_EQ(put.status, short03 ? 1 : 0) << put.err;
      if (short03) {
        EXPECT_EQ(put.err.rfind("d88put: MUS03: bytes 768 to 1023 have no place in the image "
                                "(37/1/4/1 is not on track 75)",
                                0),
                  0u)
            << put.err;
      }
      EXPECT_TRUE(ReadBytes(path) == want.Serialized());
    }
  }
}

// Image 0's track 76 has its data in image 1: right after a cut those bytes
// go back as they are, beside an edit of image 0, and image 1 stays as it
// was.
TEST(D88Put, ABlockThatRunsIntoTheNextImageGoesBackAsItIs) {
  TempDir dir;
  const std::string path = dir.File("disk.d88");
  const Bytes image = TrackRunningIntoTheNextImage();
  ASSERT_TRUE(WriteFile(path, image));
  ASSERT_EQ(RunProgram(Cut(), {path}, dir.path()).status, 0);
  const std::string mus04 =
      "putting ... MUS04 (1024 bytes, 256 of them into the image, unchanged)\n";
  RunResult put = PutAfterADryRun({path, "MUS04"}, dir.path());
  EXPECT_EQ(put.status, 0) << put.err;
  EXPECT_EQ(put.out, Lines(mus04));
  EXPECT_TRUE(ReadBytes(path) == image) << "the image changed";

  Bytes prog = ReadBytes(dir.File("PROG"));
  ASSERT_EQ(prog.size(), Length("PROG"));
  prog[0] ^= 0xFF;
  ASSERT_TRUE(WriteFile(dir.File("PROG"), prog));
  put = PutAfterADryRun({path, "PROG", "MUS04"}, dir.path());
  EXPECT_EQ(put.status, 0) << put.err;
  EXPECT_EQ(put.out, Lines("putting ... PROG (16128 bytes, 1 byte in 1 sector changed)\n" + mus04));
  const Bytes after = ReadBytes(path);
  ASSERT_EQ(after.size(), image.size());
  const auto second = static_cast<long>(ReadLe32(image.data() + 0x1C));
  EXPECT_TRUE(std::equal(after.begin() + second, after.end(), image.begin() + second))
      << "image 1 changed";
  TempDir again;
  ASSERT_EQ(RunProgram(Cut(), {path}, again.path()).status, 0);
  EXPECT_TRUE(ReadBytes(again.File("PROG")) == prog) << "the edit is not in the image";
  EXPECT_TRUE(Leftovers(dir).empty());
}

// `name` in folder `dir`, as d88put joins them for --from.
std::string InFolder(const std::string& dir, const std::string& name) {
#ifdef _WIN32
  return dir + "\\" + name;
#else
  return dir + "/" + name;
#endif
}

TEST(D88Put, ReadsTheFilesWhereTheCommandLineSays) {
  // Each file's bytes name where it lies, so the image shows which was read.
  const std::vector<std::string> files = {"PROG",         "MUS00",       "edits/PROG",
                                          "edits/DRIVER", "edits/MUS00", "other/MUS01"};
  const std::string usageError =
      " is not one of the nine files (PROG, DRIVER, SUBMUS, MUS00 to MUS05)\n";
  // The line that ends a refused run.
  const std::string unchanged = "d88put: nothing was written; disk.d88 is unchanged\n";
  const struct {
    std::vector<std::string> args;  // after the image, which comes first
    int status;
    std::vector<std::pair<std::string, std::string>> put;  // the name shown, the file put
    std::string err;
  } cases[] = {
      {{"--from", "edits"},
       0,
       {{InFolder("edits", "PROG"), "edits/PROG"},
        {InFolder("edits", "DRIVER"), "edits/DRIVER"},
        {InFolder("edits", "MUS00"), "edits/MUS00"}},
       ""},
      {{"edits/MUS00", "PROG"}, 0, {{"edits/MUS00", "edits/MUS00"}, {"PROG", "PROG"}}, ""},
      // A path is read as given, wherever --from points.
      {{"--from=edits/", "MUS00", "other/MUS01"},
       0,
       {{"edits/MUS00", "edits/MUS00"}, {"other/MUS01", "other/MUS01"}},
       ""},
      {{"edits/PROG", "edits/PROG"}, 0, {{"edits/PROG", "edits/PROG"}}, ""},
      {{"PROG", "edits/PROG"},
       2,
       {},
       "d88put: PROG and edits/PROG are two files for PROG; name one\n"},
      {{"--from", "edits", "PROG", "edits/PROG"},
       2,
       {},
       "d88put: PROG and edits/PROG are two files for PROG; name one\n"},
      {{"edits/README"}, 2, {}, "d88put: edits/README" + usageError},
      {{"edits/"}, 2, {}, "d88put: edits/" + usageError},
      {{"--from"},
       2,
       {},
       "d88put: option '--from' needs a value\n"
       "Usage: d88put [--force] [--dry-run] [--image N] [--from DIR] IMAGE [NAME...]\n"
       "Try 'd88put --help'.\n"},
      {{"--from", "missing"},
       1,
       {},
       "d88put: cannot read from missing: No such file or directory\n"},
      {{"--from", "missing", "PROG"},
       1,
       {},
       "d88put: cannot read from missing: No such file or directory\n"},
      {{"--from=PROG"}, 1, {}, "d88put: PROG is not a folder\n"},
      {{"--from", "none"}, 1, {}, "d88put: none of the nine files is in none\n" + unchanged},
      {{"other/PROG"},
       1,
       {},
       "d88put: cannot open other/PROG: No such file or directory\n" + unchanged},
      {{"--from", "other", "SUBMUS"},
       1,
       {},
       "d88put: cannot open " + InFolder("other", "SUBMUS") + ": No such file or directory\n" +
           unchanged},
      {{"empty/SUBMUS", "PROG"}, 1, {}, "d88put: empty/SUBMUS is empty\n" + unchanged},
      {{"--from", std::string(5000, 'd')},
       1,
       {},
       "d88put: " + std::string(5000, 'd') + ": " + std::strerror(ENAMETOOLONG) + "\n"},
#ifdef _WIN32
      {{"edits\\MUS00"}, 0, {{"edits\\MUS00", "edits/MUS00"}}, ""},
#else
      // A backslash is part of a name.
      {{"edits\\MUS00"}, 2, {}, "d88put: edits\\MUS00" + usageError},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TempDir dir;
    for (const char* folder : {"edits", "other", "empty", "none"})
      ASSERT_TRUE(std::filesystem::create_directory(dir.File(folder)));
    for (const std::string& file : files) {
      const std::string name = file.substr(file.rfind('/') + 1);
      ASSERT_TRUE(WriteFile(dir.File(file), Edited(file, Length(name))));
    }
    ASSERT_TRUE(WriteFile(dir.File("empty/SUBMUS"), {}));
    Disk want = {{StandardDisk(40, 2, 16, 1)}, {}};
    const Bytes image = want.Serialized();
    ASSERT_TRUE(WriteFile(dir.File("disk.d88"), image));
    std::vector<std::string> args = {"disk.d88"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string lines;
    for (const auto& [shown, file] : c.put) {
      const std::string name = file.substr(file.rfind('/') + 1);
      const Bytes bytes = Edited(file, Length(name));
      lines += PutLine(want.images[0], name, bytes, shown);
      PutInto(want.images[0], name, bytes);
    }
    const RunResult run = PutAfterADryRun(args, dir.path());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, Lines(c.err));
    EXPECT_EQ(run.out, Lines(lines));
    EXPECT_TRUE(ReadBytes(dir.File("disk.d88")) == want.Serialized());
  }
}

TEST(D88Put, UsageAndImagesThatCannotBeOpened) {
  TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("folder")));
  ASSERT_TRUE(WriteFile(dir.File("empty.d88"), {}));
#ifndef _WIN32
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0644), 0);
  // Only root makes a device node.
  const bool block = mknod(dir.File("block").c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0;
#endif
  // A file a wrong name could be taken for, and an image it would go into.
  const Bytes image = Serialize(StandardDisk(40, 2, 16, 1));
  WriteWholeFiles(dir, {"MUS00", "PROG"});
  const DiskImage sound = StandardDisk(40, 2, 16, 1);
  const Bytes three = Disk{{sound, sound, sound}, {}}.Serialized();
  ASSERT_TRUE(WriteFile(dir.File("three.d88"), three));
  const std::string usage =
      "Usage: d88put [--force] [--dry-run] [--image N] [--from DIR] IMAGE [NAME...]\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{}, 2, "", usage},
      {{"--force"}, 2, "", usage},
      {{"-x", "disk.d88"},
       2,
       "",
       "d88put: unknown option '-x'\n" + usage + "Try 'd88put --help'.\n"},
      {{"disk.d88", "PROG", "--bogus"},
       2,
       "",
       "d88put: unknown option '--bogus'\n" + usage + "Try 'd88put --help'.\n"},
      {{"disk.d88", "--", "--force"},
       2,
       "",
       "d88put: --force is not one of the nine files (PROG, DRIVER, SUBMUS, MUS00 to MUS05)\n"},
      {{"disk.d88", "README"},
       2,
       "",
       "d88put: README is not one of the nine files (PROG, DRIVER, SUBMUS, MUS00 to MUS05)\n"},
      {{"disk.d88", "MUS"},
       2,
       "",
       "d88put: MUS is not one of the nine files (PROG, DRIVER, SUBMUS, MUS00 to MUS05)\n"},
      {{"disk.d88", "PROGRAM"},
       2,
       "",
       "d88put: PROGRAM is not one of the nine files (PROG, DRIVER, SUBMUS, MUS00 to MUS05)\n"},
      {{"--version"}, 0, "d88put " D88_VERSION "\n", ""},
      {{"--image", "1", "disk.d88"}, 2, "", "d88put: disk.d88 has only 1 image\n"},
      {{"three.d88", "--image", "3", "PROG"}, 2, "", "d88put: three.d88 has only 3 images\n"},
      {{"--image=0", "empty.d88"}, 2, "", "d88put: empty.d88 holds no disk image\n"},
      {{"--image", "x", "disk.d88"},
       2,
       "",
       "d88put: --image takes an image's number, from 0, not 'x'\n"},
      {{"--image", "-1", "disk.d88"},
       2,
       "",
       "d88put: --image takes an image's number, from 0, not '-1'\n"},
      {{"--image=+1", "three.d88"},
       2,
       "",
       "d88put: --image takes an image's number, from 0, not '+1'\n"},
      {{"--image", "1 ", "three.d88"},
       2,
       "",
       "d88put: --image takes an image's number, from 0, not '1 '\n"},
      {{"--image=", "three.d88"},
       2,
       "",
       "d88put: --image takes an image's number, from 0, not ''\n"},
      {{"--image", "2147483648", "three.d88"},
       2,
       "",
       "d88put: --image takes an image's number, from 0, not '2147483648'\n"},
      {{"--image", "2147483647", "three.d88"}, 2, "", "d88put: three.d88 has only 3 images\n"},
      {{"disk.d88", "--image"},
       2,
       "",
       "d88put: option '--image' needs a value\n" + usage + "Try 'd88put --help'.\n"},
      {{"missing.d88"}, 1, "", "d88put: cannot open missing.d88: No such file or directory\n"},
      {{"empty.d88"},
       1,
       "",
       "d88put: empty.d88: not a D88 disk image: the file's 0 bytes are fewer than a 688-byte "
       "image header\n"},
      // The image's name left out: a file to put is taken for it.
      {{"MUS00"}, 1, "", "d88put: MUS00: not a D88 disk image, by its header\n"},
      // Windows opens no folder as a file: it is told as what it is there too.
      {{"folder"}, 1, "", "d88put: folder is not a regular file (a directory)\n"},
#ifdef _WIN32
      {{"a<b"}, 1, "", "d88put: cannot open a<b: Invalid argument\n"},
#else
      // Refused at once: no wait for a writer, nothing read as a disk.
      {{"fifo"}, 1, "", "d88put: fifo is not a regular file (a FIFO)\n"},
      {{"/dev/null"}, 1, "", "d88put: /dev/null is not a regular file (a character device)\n"},
      {{"block"}, 1, "", "d88put: block is not a regular file (a block device)\n"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
#ifndef _WIN32
    if (c.args == std::vector<std::string>{"block"} && !block) continue;
#endif
    ASSERT_TRUE(WriteFile(dir.File("disk.d88"), image));
    // --version stands alone: with --dry-run it is a usage error.
    const bool alone = c.args == std::vector<std::string>{"--version"};
    const RunResult run = alone ? RunGuarded(c.args, dir.path())
                                : PutAfterADryRun(c.args, dir.path(), "-n", RunGuarded);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, Lines(c.out));
    EXPECT_EQ(run.err, Lines(c.err));
    EXPECT_TRUE(ReadBytes(dir.File("disk.d88")) == image) << "the image changed";
    EXPECT_TRUE(ReadBytes(dir.File("MUS00")) == Edited("MUS00", Length("MUS00")));
    EXPECT_TRUE(ReadBytes(dir.File("three.d88")) == three) << "the image changed";
  }
}

#ifdef __linux__
// The write path's calls, from the program's open of the image on.
const char kWritePath[] =
    "openat,write,copy_file_range,sync_file_range,fsync,fchmod,fchown,listxattr,flistxattr,rename,"
    "renameat,renameat2,unlink,close";

struct Step {
  std::string name;
  int k;        // the how-manieth call of that name
  bool before;  // before the rename
  bool made;    // after the temporary file was made
};

std::vector<Step> WritePathSteps(FaultRun& run) {
  const std::vector<TracedCall> traced = TraceCalls(kWritePath, Put(), {run.image}, run.dir);
  EXPECT_TRUE(ReadBytes(run.image) == run.after) << "the traced run did not put the file";
  run.Reset();
  std::vector<Step> steps;
  std::map<std::string, int> seen;
  bool started = false, renamed = false, folderSynced = false, made = false;
  // The rename is on the disk once the folder that records it is synced,
  // through the descriptor the run locked it by, the first of the folder's,
  // opened before the image.
  bool folderOpened = false;
  const std::string folder = std::filesystem::path(run.image).parent_path().string();
  long folderFd = -1;
  for (const TracedCall& call : traced) {
    const int k = ++seen[call.name];
    if (call.name == "openat" && call.result >= 0 && !folderOpened &&
        (call.args.find("\"" + folder + "\"") != std::string::npos ||
         call.args.find("\"" + folder + "/\"") != std::string::npos ||
         call.args.find("O_DIRECTORY") != std::string::npos)) {
      folderFd = call.result;
      folderOpened = true;
    } else if (folderFd >= 0 && call.args == std::to_string(folderFd)) {
      folderSynced = folderSynced || (renamed && call.name == "fsync");
      if (call.name == "close") folderFd = -1;
    }
    if (call.name == "openat" && call.args.find("\"" + run.image + "\"") != std::string::npos)
      started = true;
    if (!started) continue;
    steps.push_back({call.name, k, !renamed, made});
    made = made || (call.name == "openat" && call.result >= 0 &&
                    call.args.find("/.disk.d88.d88put-") != std::string::npos);
    if (call.name.rfind("rename", 0) == 0) renamed = true;
  }
  EXPECT_TRUE(renamed) << "the trace shows no rename";
  // The new image is on the disk before it replaces the old, and the rename
  // is on the disk before the run says so.
  const auto rename =
      std::find_if(steps.begin(), steps.end(), [](const Step& step) { return !step.before; });
  const auto isSync = [](const Step& step) { return step.name == "fsync"; };
  EXPECT_NE(std::find_if(steps.begin(), rename, isSync), rename) << "no fsync before the rename";
  EXPECT_TRUE(folderSynced) << "no fsync of the image's folder after the rename";
  return steps;
}

TEST(D88Put, AFailureAtAnyStepLeavesTheOldImage) {
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  FaultRun run;
  const std::vector<Step> steps = WritePathSteps(run);
  ASSERT_GT(steps.size(), 10u);
  int failedBefore = 0, failedAfter = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.name << " #" << step.k);
    const bool full = step.name == "write" || step.name == "copy_file_range";
    const std::string error = full ? "ENOSPC" : "EIO";
    const RunResult result =
        RunUnderStrace({"trace=" + step.name, "inject=" + step.name + ":error=" + error +
                                                  ":when=" + std::to_string(step.k)},
                       Put(), {run.image}, run.dir);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.rfind("d88put: ", 0), 0u) << "no message: " << result.err;
    // The reason is the failed call's own.
    EXPECT_NE(result.err.find(std::strerror(full ? ENOSPC : EIO)), std::string::npos) << result.err;
    if (step.before) {
      EXPECT_TRUE(ReadBytes(run.image) == run.before) << "the image changed";
      EXPECT_TRUE(Leftovers(run.dir).empty()) << "a temporary file was left";
      // The temporary file a message may name is gone: it says what is left.
      if (step.made) {
        EXPECT_TRUE(result.err.find("; " + run.image + " is unchanged\n") != std::string::npos ||
                    result.err.find("; nothing was written\n") != std::string::npos)
            << result.err;
      }
      ++failedBefore;
    } else {
      // The image is new; only the folder's record of the rename is unsure.
      EXPECT_TRUE(ReadBytes(run.image) == run.after);
      EXPECT_NE(result.err.find("was replaced, but"), std::string::npos) << result.err;
      ++failedAfter;
    }
    run.Reset();
    // The document says the same, each problem as a kind with its values
    // (past the rename a write can be the document's own).
    if (!step.before) continue;
    const RunResult json =
        RunUnderStrace({"trace=" + step.name, "inject=" + step.name + ":error=" + error +
                                                  ":when=" + std::to_string(step.k)},
                       Put(), {"--json", run.image}, run.dir);
    EXPECT_EQ(json.status, 1);
    // The same lines, but for the temporary file's name.
    EXPECT_EQ(std::count(json.err.begin(), json.err.end(), '\n'),
              std::count(result.err.begin(), result.err.end(), '\n'))
        << json.err;
    const Json document = PutDocument(json);
    EXPECT_EQ(document["outcome"], "nothing_written");
    std::string lines;
    for (const Json& problem : document["problems"]) {
      EXPECT_FALSE(problem["kind"].get<std::string>().empty()) << problem;
      lines += "d88put: " + problem["text"].get<std::string>() + "\n";
    }
    // A refusal's closing line is no problem: it follows them, in both runs.
    const std::string closing = "d88put: nothing was written; " + run.image + " is unchanged\n";
    const bool closed = result.err.find(closing) != std::string::npos;
    EXPECT_EQ(Lines(closed ? lines + closing : lines), json.err);
    // The image's fate is said once.
    if (closed) {
      EXPECT_EQ(lines.find("is unchanged\n"), std::string::npos) << json.err;
      EXPECT_EQ(lines.find("nothing was written\n"), std::string::npos) << json.err;
    }
    run.Reset();
  }
  std::printf("failed %d calls before the rename and %d after it\n", failedBefore, failedAfter);
}

TEST(D88Put, TheNewImageIsReadBackOnlyWhereTheCheckLooks) {
  // Its header, the look for a second image, and the records of PROG's
  // four tracks: the check reads them in pieces that start as small as a
  // header, not the whole image nor a buffer at each place.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  FaultRun run;
  const std::vector<TracedCall> traced =
      TraceCalls("openat,read,close", Put(), {run.image}, run.dir);
  EXPECT_TRUE(ReadBytes(run.image) == run.after);
  std::string fd;
  long read = 0;
  int reads = 0;
  for (const TracedCall& call : traced) {
    if (call.name == "openat" && call.args.find("/.disk.d88.d88put-") != std::string::npos &&
        call.args.find("O_RDONLY") != std::string::npos) {
      fd = std::to_string(call.result);
    } else if (!fd.empty() && call.name == "read" && call.args.rfind(fd + ",", 0) == 0) {
      read += call.result;
      ++reads;
    } else if (!fd.empty() && call.name == "close" && call.args == fd) {
      fd.clear();
    }
  }
  const long needed = 688 + 4 * 16 * (16 + 256);
  EXPECT_GT(reads, 0) << "the trace shows no read back";
  EXPECT_GE(read, needed);
  EXPECT_LE(read, 3 * needed) << "of an image of " << run.before.size() << " bytes";
}

TEST(D88Put, ADryRunMakesNoFileAndWritesOnlyItsReport) {
  // Not even a temporary file made and removed again, nor a mode or a sync.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  FaultRun run;
  const std::string calls =
      "openat,write,pwrite64,fsync,fdatasync,fchmod,fchown,ftruncate,rename,renameat,renameat2,"
      "unlink,unlinkat,linkat,symlinkat,mkdirat";
  // The calls, from the program's open of the image on, that could change a
  // file: any but an open that neither creates nor truncates, and a write
  // to standard output or error.
  const auto changing = [&](const std::vector<std::string>& args) {
    std::vector<std::string> found;
    bool started = false;
    for (const TracedCall& call : TraceCalls(calls, Put(), args, run.dir)) {
      const bool opens = call.name == "openat";
      started = started || (opens && call.args.find("\"" + run.image + "\"") != std::string::npos);
      if (!started) continue;
      if (opens && call.args.find("O_CREAT") == std::string::npos &&
          call.args.find("O_TRUNC") == std::string::npos)
        continue;
      if (call.name == "write" && (call.args.rfind("1,", 0) == 0 || call.args.rfind("2,", 0) == 0))
        continue;
      found.push_back(call.name + "(" + call.args.substr(0, 60) + ")");
    }
    return found;
  };
  EXPECT_FALSE(changing({run.image}).empty()) << "the trace shows no write of the real run";
  run.Reset();
  const auto before = FolderState(run.dir.path());
  for (const char* dry : {"--dry-run", "-n"}) {
    SCOPED_TRACE(dry);
    EXPECT_EQ(changing({dry, run.image}), std::vector<std::string>{});
    EXPECT_TRUE(FolderState(run.dir.path()) == before);
  }
}

#ifndef _WIN32
TEST(D88Put, AReportThatCannotBeWrittenFailsTheRun) {
  // A script must not be told yes when the report was lost, whether the
  // image was replaced, held the files already or was only asked about.
  DiskImage disk = StandardDisk(40, 2, 16, 1);
  const Bytes before = Serialize(disk);
  PutInto(disk, "PROG", Edited("PROG", Length("PROG")));
  const Bytes after = Serialize(disk);
  const struct {
    const char* what;
    std::vector<std::string> options;
    Bytes image;
    Bytes left;  // the image after the run
    std::string outcome;
  } cases[] = {
      {"a run that replaces the image", {}, before, after, "was replaced"},
      {"an image that holds the files", {}, after, after, "holds the files"},
      {"a dry run", {"--dry-run"}, before, before, "was left alone"},
      {"a document of a replace", {"--json"}, before, after, "was replaced"},
      {"a document of a dry run", {"--json", "-n"}, before, before, "was left alone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string image = dir.File("disk.d88");
    ASSERT_TRUE(WriteFile(image, c.image));
    ASSERT_TRUE(WriteFile(dir.File("PROG"), Edited("PROG", Length("PROG"))));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {image, "PROG"});
    const RunResult run = RunProgram(Put(), args, dir.path(), "/dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "d88put: " + image + " " + c.outcome +
                           ", but this report cannot be written: No space left on device\n");
    EXPECT_TRUE(ReadBytes(image) == c.left);
    EXPECT_TRUE(Leftovers(dir).empty());
  }
}
#endif

TEST(D88Put, AFailedReadOrCheckGivesTheSystemsReason) {
  // I/O errors are not damage: each message says which file could not be
  // read, or checked, and what the system said.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  FaultRun run;
  // MUS05 lies past the first buffer of the image: its cut reads again.
  ASSERT_TRUE(WriteFile(run.dir.File("MUS05"), Edited("MUS05", Length("MUS05"))));
  const std::string calls = "openat,read,close,newfstatat,rename";
  const struct {
    const char* what;
    std::vector<std::string> names;
    std::string call;
    std::function<int(const std::vector<TracedCall>&)> which;
    std::string err;
  } cases[] = {
      {"the close of PROG",
       {"PROG"},
       "close",
       [](const std::vector<TracedCall>& traced) { return CloseOf(traced, "PROG"); },
       "cannot read PROG: Input/output error\nd88put: nothing was written; IMAGE is unchanged"},
      {"the read of the image's header",
       {"PROG"},
       "read",
       [&](const std::vector<TracedCall>& traced) {
         const std::vector<int> reads = CallsOn(traced, run.image, 1, "read");
         return reads.empty() ? 0 : reads[0];
       },
       "cannot read IMAGE: Input/output error"},
      {"a read of the image in MUS05's cut",
       {"MUS05"},
       "read",
       [&](const std::vector<TracedCall>& traced) {
         const std::vector<int> reads = CallsOn(traced, run.image, 1, "read");
         return reads.size() < 3 ? 0 : reads[2];  // the header, the end of the file, MUS05
       },
       "cannot read IMAGE: Input/output error\nd88put: nothing was written; IMAGE is unchanged"},
      {"the last look at the image before the rename",
       {"PROG"},
       "newfstatat",
       [&](const std::vector<TracedCall>& traced) {
         int k = 0, last = 0;
         for (const TracedCall& call : traced) {
           if (call.name.rfind("rename", 0) == 0) break;
           if (call.name == "newfstatat" && ++k &&
               call.args.find("\"" + run.image + "\"") != std::string::npos)
             last = k;
         }
         return last;
       },
       "cannot check that IMAGE is unchanged: Input/output error; nothing was written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {run.image};
    args.insert(args.end(), c.names.begin(), c.names.end());
    const int k = c.which(TraceCalls(calls, Put(), args, run.dir));
    run.Reset();
    ASSERT_GT(k, 0) << "the trace shows no such call";
    const RunResult result = RunUnderStrace(
        {"trace=" + c.call, "inject=" + c.call + ":error=EIO:when=" + std::to_string(k)}, Put(),
        args, run.dir);
    EXPECT_EQ(result.status, 1);
    std::string err = "d88put: " + c.err + "\n";
    for (std::size_t at; (at = err.find("IMAGE")) != std::string::npos;)
      err.replace(at, 5, run.image);
    EXPECT_EQ(result.err, err);
    EXPECT_TRUE(ReadBytes(run.image) == run.before) << "the image changed";
    EXPECT_TRUE(Leftovers(run.dir).empty());
    run.Reset();
  }
}

TEST(D88Put, AFolderThatTakesNoTemporaryFileIsReported) {
  // As root no permission can be taken away: the creation fails from outside.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  FaultRun run;
  // A link from another folder: the folder written is the image's own, and
  // the message names it.
  const std::string link = run.dir.File("elsewhere/link.d88");
  std::filesystem::create_directory(run.dir.File("elsewhere"));
  std::filesystem::create_symlink(run.image, link);
  for (const std::string& named : {run.image, link}) {
    SCOPED_TRACE(named);
    int k = 0;
    for (const TracedCall& call : TraceCalls("openat", Put(), {named}, run.dir)) {
      ++k;
      if (call.args.find("/.disk.d88.d88put-") != std::string::npos) break;
    }
    run.Reset();
    const RunResult result =
        RunUnderStrace({"trace=openat", "inject=openat:error=EACCES:when=" + std::to_string(k)},
                       Put(), {named}, run.dir);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "d88put: cannot create a temporary file beside " + run.image +
                              ": Permission denied\n");
    EXPECT_TRUE(ReadBytes(run.image) == run.before);
    EXPECT_TRUE(Leftovers(run.dir).empty());
  }
}

// The words of unshare that run `script` (sh; $D is the folder the run is
// started in) and then `command` (d88put and its arguments), in a mount
// namespace of the run's own (unshare -rm), so that the mounts it makes are
// no one else's; then `check` (sh, in the namespace: status 98 when it
// fails). Status 99: the script failed, no mount can be made.
std::vector<std::string> MountNamespaceWords(const std::string& script,
                                             const std::vector<std::string>& command,
                                             const std::string& check = "true") {
  std::vector<std::string> words = {"-rm", "sh", "-c",
                                    "D=\"$PWD\"; { " + script + "; } || exit 99; \"$@\"; s=$?; { " +
                                        check + "; } || exit 98; exit $s",
                                    "sh"};
  words.insert(words.end(), command.begin(), command.end());
  return words;
}

// Runs d88put with `args` so, in `dir`.
RunResult PutInMountNamespace(const std::string& script, const std::vector<std::string>& args,
                              const TempDir& dir, const std::string& check = "true") {
  std::vector<std::string> command = {Put()};
  command.insert(command.end(), args.begin(), args.end());
  return RunProgram("/usr/bin/unshare", MountNamespaceWords(script, command, check), dir.path());
}

// Why mounts cannot be made here for a run of its own, or "".
std::string NoMountTests() {
  if (const char* emulator = std::getenv("D88_EMULATOR"); emulator != nullptr && *emulator)
    return "unshare starts the program natively";
  if (access("/usr/bin/unshare", X_OK) != 0) return "needs unshare (util-linux)";
  TempDir dir;
  const RunResult probe =
      RunProgram("/usr/bin/unshare",
                 {"-rm", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs \"$PWD\""}, dir.path());
  if (probe.status != 0) return "no mount namespace of its own can be had here: " + probe.err;
  return "";
}

// A dry run says "would put" only where the real run would get as far as
// writing: on a read-only file system and on a full one it is refused with
// the real run's words, and where there is room it goes ahead as the real
// one does.
TEST(D88Put, ADryRunIsRefusedWhereTheNewImageCannotBeWritten) {
  if (const std::string why = NoMountTests(); !why.empty()) GTEST_SKIP() << why;
  const std::string small = "mkdir -p \"$D/small\" && mount -t tmpfs -o size=";
  const std::string copy = " tmpfs \"$D/small\" && cp \"$D/disk.d88\" \"$D/small/\"";
  // The image there is as it was, and nothing is left beside it.
  const std::string alone = "[ \"$(ls -A \"$D/small\")\" = disk.d88 ]";
  const struct {
    const char* what;
    std::string script;
    std::string image;  // in the folder
    std::string check;
    int status;
    std::string out, err;  // "IMAGE" stands for the image's path
  } cases[] = {
      {"a read-only file system", "mount --bind \"$D\" \"$D\" && mount -o remount,bind,ro \"$D\"",
       "disk.d88", "true", 1, "",
       "d88put: cannot create a temporary file beside IMAGE: Read-only file system\n"},
      {"a file system without room for the new image", small + "512k" + copy, "small/disk.d88",
       "cmp -s \"$D/disk.d88\" \"$D/small/disk.d88\" && " + alone, 1, "",
       "d88put: cannot write the new image: No space left on device; IMAGE is unchanged\n"},
      {"a file system with room for it", small + "2m" + copy, "small/disk.d88", "true", 0,
       "the put", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FaultRun run;
    const std::string image =
        std::filesystem::path(run.image).parent_path().string() + "/" + c.image;
    // The real run, then the dry one, each in a namespace of its own.
    const RunResult real = PutInMountNamespace(c.script, {image}, run.dir, c.check);
    run.Reset();
    const RunResult dry = PutInMountNamespace(c.script, {"--dry-run", image}, run.dir,
                                              "cmp -s \"$D/disk.d88\" \"" + image + "\"");
    std::string err = c.err;
    if (const std::size_t at = err.find("IMAGE"); at != std::string::npos)
      err.replace(at, 5, image);
    const std::string out = c.out.empty() ? "" : run.putLine;
    EXPECT_EQ(real.status, c.status) << real.err;
    EXPECT_EQ(real.out, out);
    EXPECT_EQ(real.err, err);
    std::string would = out;
    if (!would.empty()) would.replace(0, 7, "would put");
    EXPECT_EQ(dry.status, c.status) << dry.err;
    EXPECT_EQ(dry.out, would);
    EXPECT_EQ(dry.err, err);
    EXPECT_TRUE(ReadBytes(run.image) == run.before) << "the image changed";
    EXPECT_TRUE(Leftovers(run.dir).empty());
  }
}

TEST(D88Put, ACopyTheSystemBreaksOffPast2GiBGoesOnThroughTheProgram) {
  // An image of 2.3 GB (sparse, on a file system in memory): the system
  // copies its first 2 GiB and more, then refuses, and the program copies
  // the rest from there on.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  if (const std::string why = NoMountTests(); !why.empty()) GTEST_SKIP() << why;
  FaultRun run;
  const std::string size = "2300000000";
  ASSERT_TRUE(WriteFile(run.dir.File("after.d88"), run.after));
  const std::string script =
      "mkdir \"$D/big\" && mount -t tmpfs -o size=6g tmpfs \"$D/big\" && "
      "cp \"$D/disk.d88\" \"$D/big/\" && truncate -s " +
      size + " \"$D/big/disk.d88\"";
  // The new image is the put one, with the rest of the file as it was.
  const std::string check = "cp \"$D/after.d88\" \"$D/big/want\" && truncate -s " + size +
                            " \"$D/big/want\" && cmp -s \"$D/big/want\" \"$D/big/disk.d88\" && "
                            "[ \"$(ls -A \"$D/big\")\" = \"$(printf 'disk.d88\\nwant')\" ]";
  // The system's 257th copy of 8 MiB starts past 2 GiB.
  // Only d88put is traced: the check reads 4.6 GB.
  std::vector<std::string> command = {StracePath()};
  for (const std::string& word :
       StraceWords({"trace=copy_file_range", "inject=copy_file_range:error=EXDEV:when=258+"}, Put(),
                   {run.dir.File("big/disk.d88"), "PROG"}))
    command.push_back(word);
  const RunResult result =
      RunProgram("/usr/bin/unshare", MountNamespaceWords(script, command, check), run.dir.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, run.putLine);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(ReadBytes(run.image) == run.before);
}

TEST(D88Put, TheWritebackOfALargeImageFailsTheRunOrIsLeftToTheSync) {
  // An image of 20 MiB, the disk and zeros after it: the new image's
  // writeback is asked for in three pieces (8 MiB, 16 MiB, the rest) by a
  // thread of its own while the copy goes on. A copy that outruns the thread
  // has it ask for the pieces it missed in one request, so that a case holds
  // however many requests there are: each fails or kills at the first.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  FaultRun run;
  Bytes before = run.before, after = run.after;
  before.resize(20 << 20);
  after.resize(20 << 20);
  const auto fail = [](const char* when) {
    return std::vector<std::string>{"trace=sync_file_range",
                                    std::string("inject=sync_file_range:error=EIO:when=") + when};
  };
  const struct {
    const char* what;
    std::vector<std::string> strace;
    int status;
    Bytes image;  // after the run
  } cases[] = {
      {"the first request fails", fail("1"), 1, before},
      {"the first request fails after the copy has ended: told at its end",
       fail("1:delay_enter=200000"), 1, before},
      {"no thread can be made: each piece is asked for in line",
       {"trace=clone,clone3", "inject=clone3:error=EAGAIN", "inject=clone:error=EAGAIN"},
       0,
       after},
      {"refused by a sandbox: the sync does it all",
       {"trace=sync_file_range", "inject=sync_file_range:error=ENOSYS"},
       0,
       after},
      {"killed on its way",
       {"trace=sync_file_range", "inject=sync_file_range:signal=KILL:when=1"},
       -1,
       before},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteFile(run.image, before));
    const RunResult result = RunUnderStrace(c.strace, Put(), {run.image}, run.dir);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_TRUE(ReadBytes(run.image) == c.image) << "not the image it should be";
    if (c.status == 1) {
      EXPECT_EQ(result.err, std::string("d88put: cannot write the new image: ") +
                                std::strerror(EIO) + "; " + run.image + " is unchanged\n");
      EXPECT_TRUE(Leftovers(run.dir).empty()) << "a temporary file was left";
    } else if (c.status == 0) {
      EXPECT_EQ(result.out, run.putLine);
      EXPECT_EQ(result.err, "");
    }
    run.Reset();
  }
}

// An image whose name leaves no room in 255 bytes for ".NAME.d88put-XXXXXX":
// the temporary file's name keeps the first 240 bytes of NAME, cut back to a
// UTF-8 character's start, and a leftover of that form is found.
TEST(D88Put, AnImageWithALongNameIsPut) {
  FaultRun run;
  std::string name = "a";
  for (int i = 0; i < 80; ++i) name += "\u30C7";  // three bytes each
  name += ".d88";
  ASSERT_EQ(name.size(), 245u);
  // Byte 240 is inside the 80th character, which starts at 238.
  const std::string kept = name.substr(0, 238);
  const std::string folder = std::filesystem::path(run.image).parent_path().string() + "/";
  const std::string image = folder + name;
  ASSERT_TRUE(WriteFile(image, run.before));
  // The file a run killed after its first write leaves; without strace, one
  // of that name made here.
  std::string left = "." + kept + ".d88put-Ab12Cd";
  if (!StracePath().empty()) {
    const RunResult killed =
        RunUnderStrace({"trace=fsync", "inject=fsync:signal=KILL:when=1"}, Put(), {image}, run.dir);
    EXPECT_EQ(killed.status, -1) << killed.err;
    left.clear();
    for (const auto& entry : std::filesystem::directory_iterator(run.dir.path())) {
      const std::string found = entry.path().filename().string();
      if (found.rfind("." + kept + ".d88put-", 0) == 0 && found.size() == kept.size() + 15)
        left = found;
    }
    ASSERT_FALSE(left.empty()) << "no temporary file ." << kept << ".d88put-XXXXXX was made";
  } else {
    ASSERT_TRUE(WriteFile(folder + left, Bytes(10, 1)));
  }
  ASSERT_TRUE(ReadBytes(image) == run.before);
  // Not of this image: another tag, or a name cut elsewhere.
  const std::vector<std::string> others = {"." + kept + ".d88cut-Ab12Cd",
                                           "." + name.substr(0, 237) + ".d88put-Ab12Cd"};
  for (const std::string& other : others) ASSERT_TRUE(WriteFile(folder + other, Bytes(3, 3)));
  const RunResult put = RunProgram(Put(), {image}, run.dir.path());
  EXPECT_EQ(put.status, 0) << put.err;
  EXPECT_EQ(put.out, run.putLine);
  EXPECT_EQ(put.err, "d88put: removing " + folder + left + ", left by a run that was stopped\n");
  EXPECT_TRUE(ReadBytes(image) == run.after);
  EXPECT_FALSE(PathExists(folder + left));
  for (const std::string& other : others) EXPECT_TRUE(PathExists(folder + other)) << other;
}

TEST(D88Put, ATemporaryFileThatCannotBeRemovedIsNamed) {
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  FaultRun run;
  const RunResult result =
      RunUnderStrace({"trace=rename,renameat2,unlink", "inject=rename,renameat2:error=EXDEV:when=1",
                      "inject=unlink:error=EIO:when=1"},
                     Put(), {run.image}, run.dir);
  EXPECT_EQ(result.status, 1);
  const std::vector<std::string> left = Leftovers(run.dir);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(result.err, "d88put: cannot replace " + run.image + ": Invalid cross-device link; " +
                            run.image + " is unchanged\nd88put: cannot remove " +
                            std::filesystem::canonical(run.dir.path()).string() + "/" + left[0] +
                            ": Input/output error\n");
  EXPECT_TRUE(ReadBytes(run.image) == run.before);
}

TEST(D88Put, WhereNoSwapIsHadTheImageIsRenamedOver) {
  // A file system without RENAME_EXCHANGE, or a sandbox that refuses
  // renameat2.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  FaultRun run;
  for (const char* error : {"EINVAL", "ENOSYS", "EPERM"}) {
    SCOPED_TRACE(error);
    const RunResult result =
        RunUnderStrace({"trace=renameat2", std::string("inject=renameat2:error=") + error}, Put(),
                       {run.image}, run.dir);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(ReadBytes(run.image) == run.after);
    EXPECT_TRUE(Leftovers(run.dir).empty());
    run.Reset();
  }
}

TEST(D88Put, AKillAtAnyStepLeavesTheOldImageOrTheNew) {
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  FaultRun run;
  const std::vector<Step> steps = WritePathSteps(run);
  int old = 0, replaced = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.name << " #" << step.k);
    const RunResult result =
        RunUnderStrace({"trace=" + step.name,
                        "inject=" + step.name + ":signal=KILL:when=" + std::to_string(step.k)},
                       Put(), {run.image}, run.dir);
    EXPECT_NE(result.status, 0);
    const Bytes now = ReadBytes(run.image);
    EXPECT_TRUE(now == run.before || now == run.after) << "a mix of old and new";
    (now == run.before ? old : replaced)++;
    // What a kill leaves is at most the one temporary file the manual names.
    EXPECT_LE(Leftovers(run.dir).size(), 1u);
    run.Reset();
  }
  std::printf("killed at %zu steps: %d left the old image, %d the new\n", steps.size(), old,
              replaced);
  EXPECT_GT(old, 0);
  EXPECT_GT(replaced, 0);
}

TEST(D88Put, AnEndingSignalBeforeTheRenameRemovesTheTemporaryFile) {
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  FaultRun run;
  // The temporary file's mode, its first write and its sync, by number among
  // the calls of each name.
  const std::vector<TracedCall> traced = TraceCalls(kWritePath, Put(), {run.image}, run.dir);
  run.Reset();
  std::map<std::string, int> seen;
  std::map<std::string, int> steps;  // the first call of each name on the file
  std::string fd;
  for (const TracedCall& call : traced) {
    const int k = ++seen[call.name];
    if (fd.empty() && call.name == "openat" && call.result >= 0 &&
        call.args.find("/.disk.d88.d88put-") != std::string::npos) {
      fd = std::to_string(call.result);
    } else if (!fd.empty() && (call.args == fd || call.args.rfind(fd + ",", 0) == 0) &&
               (call.name == "fchmod" || call.name == "write" || call.name == "fsync")) {
      steps.insert({call.name, k});
    } else if (!fd.empty() && call.name == "copy_file_range" &&
               call.args.find("], " + fd + ", NULL,") != std::string::npos) {
      steps.insert({call.name, k});
    }
  }
  ASSERT_EQ(steps.size(), 4u)
      << "the trace shows no mode, write, copy and sync of the temporary file";
  for (const auto& [name, number] : std::vector<std::pair<std::string, int>>{
           {"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}}) {
    for (const auto& [call, k] : steps) {
      SCOPED_TRACE(testing::Message() << "SIG" << name << " at " << call << " #" << k);
      const RunResult result = RunUnderStrace(
          {"trace=" + call, "inject=" + call + ":signal=" + name + ":when=" + std::to_string(k)},
          Put(), {run.image}, run.dir);
      EXPECT_EQ(result.status, -1) << result.err;
      EXPECT_EQ(result.signal, number);
      EXPECT_TRUE(Leftovers(run.dir).empty()) << "a temporary file was left";
      EXPECT_TRUE(ReadBytes(run.image) == run.before) << "the image changed";
      run.Reset();
    }
  }
}

TEST(D88Put, AFileSizeLimitIsReportedAndTheTemporaryFileRemoved) {
  if (const char* emulator = std::getenv("D88_EMULATOR"); emulator != nullptr && *emulator)
    GTEST_SKIP() << "the limit is set by a shell, natively";
  FaultRun run;
  ASSERT_GT(run.before.size(), 200u * 1024);  // past the limit in 512- or 1024-byte blocks
  const RunResult result = RunUnderFileSizeLimit(100, Put(), {run.image}, run.dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "d88put: cannot write the new image: File too large; " + run.image + " is unchanged\n");
  EXPECT_TRUE(Leftovers(run.dir).empty()) << "a temporary file was left";
  EXPECT_TRUE(ReadBytes(run.image) == run.before) << "the image changed";
}

// Runs the put of `run` stopped at its first fsync, with the new image
// written but not yet in the old one's place, calls `meanwhile` and lets the
// run go on; `more` are further expressions for strace (of fsync or fcntl).
RunResult PutChangedMeanwhile(FaultRun& run, const std::function<void()>& meanwhile,
                              const std::vector<std::string>& more = {}) {
  std::vector<std::string> expressions = {"trace=fsync,fcntl", "inject=fsync:signal=STOP:when=1"};
  expressions.insert(expressions.end(), more.begin(), more.end());
  return RunStoppedUnderStrace(expressions, Put(), {run.image}, run.dir, meanwhile);
}

// Gives `path` the modification time `time`, its access time left alone.
void SetModified(const std::string& path, const timespec& time) {
  const timespec times[2] = {{0, UTIME_OMIT}, time};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(D88Put, AnImageOrAFileChangedMeanwhileIsNotReplaced) {
  // The replacement would undo the change to the image, or put what a file
  // no longer holds. Each change keeps what another is noticed by: the size,
  // the modification time to the second or to the nanosecond, the change
  // time. Times are set, not waited for: the clock may not have moved on.
  // The image holds no lease here, as on a file system without leases: a
  // lease would make the write in place wait for the stopped run (and is
  // tested with the sharing).
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  const auto inPlace = [](Bytes& bytes) { bytes[kImageHeaderSize + 16] ^= 0xFF; };
  const auto appended = [](Bytes& bytes) { bytes.push_back(0); };
  const auto keepTime = [](timespec&) {};
  const struct {
    const char* what;
    std::string file;                     // "" for the image
    std::function<void(Bytes&)> change;   // of its bytes, rewritten in place
    std::function<void(timespec&)> time;  // what the time is set to, from the one before
    unsigned mode;                        // given to it when not 0
  } cases[] = {
      {"a byte appended", "", appended, nullptr, 0},
      {"a byte changed in place, the size kept", "", inPlace, [](timespec& t) { ++t.tv_sec; }, 0},
      {"a byte changed within the same second", "", inPlace, [](timespec& t) { t.tv_nsec ^= 1; },
       0},
      {"a byte appended, the old time put back", "", appended, keepTime, 0},
      // Only the change time tells of these.
      {"the image's mode changed", "", nullptr, nullptr, 0600},
      {"PROG rewritten, its time put back", "PROG", [](Bytes& bytes) { bytes[100] ^= 0xFF; },
       keepTime, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FaultRun run;
    const std::string noLease = FailLease(run, {run.image});
    const std::string path = c.file.empty() ? run.image : run.dir.File(c.file);
    Bytes changed = ReadBytes(path);
    if (c.change) c.change(changed);
    Bytes image;  // what the image is once the change is made
    const RunResult result = PutChangedMeanwhile(
        run,
        [&] {
          struct stat st {};
          ASSERT_EQ(stat(path.c_str(), &st), 0);
          if (c.change) {
            const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
                std::fopen(path.c_str(), "r+b"), std::fclose);
            ASSERT_TRUE(file);
            ASSERT_EQ(std::fwrite(changed.data(), 1, changed.size(), file.get()), changed.size());
          }
          if (c.time) {
            timespec time = st.st_mtim;
            c.time(time);
            SetModified(path, time);
          }
          if (c.mode != 0) {
            ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
          }
          image = ReadBytes(run.image);
        },
        {noLease});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "d88put: " + (c.file.empty() ? run.image : c.file) +
                              " changed while d88put worked on it; nothing was written\n");
    EXPECT_TRUE(ReadBytes(run.image) == image) << "the image was replaced";
    EXPECT_TRUE(ReadBytes(path) == changed);
    EXPECT_TRUE(Leftovers(run.dir).empty());
  }
}

TEST(D88Put, RunsOnOneImageTakeTurns) {
  // The second run, started while the first is stopped with its new image
  // written, waits for the first to finish, then puts its file into the
  // first's image: neither edit is lost, neither run refused.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  FaultRun run;
  TempDir other;  // the second run's folder, with its own file to put
  const Bytes driver = Edited("DRIVER", 4096);
  ASSERT_TRUE(WriteFile(other.File("DRIVER"), driver));
  DiskImage want = StandardDisk(40, 2, 16, 1, true);
  PutInto(want, "PROG", Edited("PROG", Length("PROG")));
  PutInto(want, "DRIVER", driver);

  RunResult second;
  std::thread secondRun;
  std::atomic<long> secondPid{0};
  std::atomic<bool> secondEnded{false};
  bool waited = false;
  const RunResult first = PutChangedMeanwhile(run, [&] {
    secondRun = std::thread([&] {
      second = RunProgram(Put(), {run.image, "DRIVER"}, other.path(), "", Capture::kApart,
                          [&](long pid) { secondPid = pid; });
      secondEnded = true;
    });
    // A state, not a time: the kernel's list of locks shows the wait.
    for (int tries = 0; tries < 2000 && !waited && !secondEnded; ++tries) {
      waited = secondPid != 0 && WaitsOnLock(secondPid, "FLOCK");
      if (!waited) usleep(5000);
    }
  });
  if (secondRun.joinable()) secondRun.join();
  EXPECT_TRUE(waited) << "the second run did not wait for the first";
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, Lines(PutLine(StandardDisk(40, 2, 16, 1, true), "DRIVER", driver)));
  EXPECT_TRUE(ReadBytes(run.image) == Serialize(want)) << "an edit was lost";
  EXPECT_TRUE(Leftovers(run.dir).empty());
}

TEST(D88Put, AnImageThatShrinksDuringTheCopyIsReportedAsChanged) {
  // The copy reads short, or the system's copy ends early, without an
  // error: the message says why, with no reason left over from an earlier
  // call.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  // Without a lease, which would make the truncation wait for the run.
  FaultRun run;
  const std::string noLease = FailLease(run, {run.image});
  // (An injection holds only for a call that is traced.)
  const std::string refused = "inject=copy_file_range:error=ENOSYS";
  const struct {
    const char* what;
    std::vector<std::string> faults;
    std::string call;  // the copy's first call of this name on the image is stopped
  } cases[] = {
      {"copied by the system", {}, "copy_file_range"},
      {"read and written where the system does not copy", {refused}, "read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first such call after the temporary file is made.
    const std::vector<TracedCall> traced =
        TraceCalls("openat,close,copy_file_range,read", Put(), {run.image}, run.dir, c.faults);
    int made = -1, count = 0, stop = 0;
    for (const TracedCall& call : traced) {
      if (call.name == c.call) ++count;
      if (made < 0 && call.name == "openat" &&
          call.args.find("/.disk.d88.d88put-") != std::string::npos)
        made = count;
    }
    for (const int k : CallsOn(traced, run.image, 1, c.call)) {
      if (stop == 0 && k > made) stop = k;
    }
    run.Reset();
    ASSERT_TRUE(made >= 0 && stop > 0) << "the trace shows no copy of the image";
    std::vector<std::string> expressions = {
        "trace=copy_file_range,read,fcntl",
        "inject=" + c.call + ":signal=STOP:when=" + std::to_string(stop), noLease};
    expressions.insert(expressions.end(), c.faults.begin(), c.faults.end());
    const RunResult result = RunStoppedUnderStrace(expressions, Put(), {run.image}, run.dir, [&] {
      std::filesystem::resize_file(run.image, 1000);
    });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "d88put: cannot read " + run.image +
                              ": it changed while d88put worked on it; nothing was written\n");
    EXPECT_TRUE(ReadBytes(run.image) == Bytes(run.before.begin(), run.before.begin() + 1000))
        << "the shrunk image was written over";
    EXPECT_TRUE(Leftovers(run.dir).empty());
    run.Reset();
  }
}

TEST(D88Put, WhereTheSystemDoesNotCopyTheProgramCopiesTheSameBytes) {
  // A file system that copies nothing between files, a copy across file
  // systems or a sandbox that refuses the call: the unchanged bytes go
  // through the program instead, from the first call or from one in the
  // middle of the copy.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  TempDir dir;
  // PROG at the start and MUS00 on track 72 of 160: two spans between them
  // and after them long enough for the system to copy.
  DiskImage disk = StandardDisk(80, 2, 16, 1, true);
  const Bytes before = Serialize(disk);
  PutInto(disk, "PROG", Edited("PROG", Length("PROG")));
  PutInto(disk, "MUS00", Edited("MUS00", Length("MUS00")));
  const Bytes after = Serialize(disk);
  const std::string image = dir.File("disk.d88");
  ASSERT_TRUE(WriteFile(dir.File("PROG"), Edited("PROG", Length("PROG"))));
  ASSERT_TRUE(WriteFile(dir.File("MUS00"), Edited("MUS00", Length("MUS00"))));
  ASSERT_TRUE(WriteFile(image, before));
  // Every byte of the new image is the system's copy but the two patches.
  long copied = 0, patched = 0;
  for (const TracedCall& call : TraceCalls("copy_file_range,write", Put(), {image}, dir)) {
    if (call.name == "copy_file_range" && call.result > 0) copied += call.result;
    if (call.name == "write" && call.args.rfind("1,", 0) != 0 && call.args.rfind("2,", 0) != 0)
      patched += call.result;
  }
  EXPECT_GT(patched, 0);
  EXPECT_LT(patched, 2 * static_cast<long>(Length("PROG") + Length("MUS00")))
      << "more than the two patched spans written";
  EXPECT_EQ(copied + patched, static_cast<long>(before.size()))
      << "the system did not copy both spans";
  EXPECT_TRUE(ReadBytes(image) == after);
  for (const char* fault : {"ENOSYS", "EXDEV", "EINVAL", "EOPNOTSUPP", "EPERM", "ENOSYS:when=2"}) {
    SCOPED_TRACE(fault);
    ASSERT_TRUE(WriteFile(image, before));
    const RunResult result = RunUnderStrace(
        {"trace=copy_file_range", std::string("inject=copy_file_range:error=") + fault}, Put(),
        {image}, dir);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(ReadBytes(image) == after) << "the program's copy differs";
    EXPECT_TRUE(Leftovers(dir).empty());
  }
}

// Rights. The runs as other users go through setpriv, from root (as CI runs
// the tests); the image's owner, group, mode and extended attributes are
// given by root first.

// The owner, group and mode (07777) of `path`.
std::vector<unsigned> Rights(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return {static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid),
          static_cast<unsigned>(st.st_mode & 07777)};
}

// Every extended attribute of `path` that this process can see (root sees
// trusted.* too), with its value as bytes: an ACL is system.posix_acl_access.
std::map<std::string, std::string> Attributes(const std::string& path) {
  std::map<std::string, std::string> attributes;
  char names[65536];
  const ssize_t size = listxattr(path.c_str(), names, sizeof names);
  for (const char* name = names; size > 0 && name < names + size; name += std::strlen(name) + 1) {
    char value[65536];
    const ssize_t length = getxattr(path.c_str(), name, value, sizeof value);
    attributes[name] = length < 0 ? "(unreadable)" : std::string(value, value + length);
  }
  return attributes;
}

// A file capability (CAP_NET_BIND_SERVICE permitted), in the kernel's
// version 2 layout: only root may give one.
const std::string kCapability("\0\0\0\x02\0\x04\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20);

// Why the rights tests cannot run here, or "" when they can.
std::string NoRightsTests() {
  if (geteuid() != 0) return "needs root, to be other users and to own files";
  if (const char* emulator = std::getenv("D88_EMULATOR"); emulator != nullptr && *emulator)
    return "setpriv starts the program natively";
  if (access("/usr/bin/setpriv", X_OK) != 0) return "needs setpriv (util-linux)";
  return "";
}

// An image owned by `owner`:`group` with `mode`, in a fresh folder anyone
// may write, with PROG beside it to put; `setUp` adds to it as root.
struct RightsRun {
  TempDir dir;
  std::string image;
  Bytes before;
  Bytes after;

  RightsRun(unsigned owner, unsigned group, unsigned mode,
            const std::function<void(const std::string&)>& setUp = {}) {
    DiskImage disk = StandardDisk(40, 2, 16, 1);
    before = Serialize(disk);
    PutInto(disk, "PROG", Edited("PROG", Length("PROG")));
    after = Serialize(disk);
    image = dir.File("disk.d88");
    EXPECT_TRUE(WriteFile(image, before));
    EXPECT_TRUE(WriteFile(dir.File("PROG"), Edited("PROG", Length("PROG"))));
    EXPECT_EQ(chmod(dir.path().c_str(), 0777), 0);
    // The mode after the owner: a chown clears setuid and setgid.
    EXPECT_EQ(chown(image.c_str(), owner, group), 0);
    EXPECT_EQ(chmod(image.c_str(), mode), 0);
    if (setUp) setUp(image);
  }
};

const std::string kPutPROG =
    PutLine(StandardDisk(40, 2, 16, 1), "PROG", Edited("PROG", Length("PROG")));

// The owner of an image in a folder they may not write: the dry run is
// refused as the real run is, by the folder's rights.
TEST(D88Put, ADryRunIsRefusedInAFolderThatTakesNoNewFile) {
  if (const std::string why = NoRightsTests(); !why.empty()) GTEST_SKIP() << why;
  RightsRun run(1234, 1234, 0644);
  ASSERT_EQ(chmod(run.dir.path().c_str(), 0555), 0);
  const std::string err =
      "d88put: cannot create a temporary file beside " + run.image + ": Permission denied\n";
  for (const char* dry : {"--dry-run", ""}) {
    SCOPED_TRACE(*dry != '\0' ? "dry" : "real");
    std::vector<std::string> args = {"--reuid=1234", "--regid=1234", "--clear-groups", Put()};
    if (*dry != '\0') args.push_back(dry);
    args.push_back(run.image);
    const RunResult put = RunProgram("/usr/bin/setpriv", args, run.dir.path());
    EXPECT_EQ(put.status, 1);
    EXPECT_EQ(put.out, "");
    EXPECT_EQ(put.err, err);
    EXPECT_TRUE(ReadBytes(run.image) == run.before) << "the image changed";
  }
  ASSERT_EQ(chmod(run.dir.path().c_str(), 0755), 0);
}

TEST(D88Put, TakesNoRightsItWasNotGiven) {
  if (const std::string why = NoRightsTests(); !why.empty()) GTEST_SKIP() << why;
  const auto capability = [](const std::string& image) {
    ASSERT_EQ(
        setxattr(image.c_str(), "security.capability", kCapability.data(), kCapability.size(), 0),
        0)
        << std::strerror(errno);
  };
  const std::vector<std::string> asUser = {"--reuid=1234", "--regid=1234", "--clear-groups"};
  const std::vector<std::string> asMember = {"--reuid=1234", "--regid=1234", "--groups=4321"};
  const struct {
    const char* what;
    std::vector<unsigned> rights;  // the image's owner, group and mode
    std::function<void(const std::string&)> setUp;
    std::vector<std::string> user;  // setpriv's options
    std::string err;                // "IMAGE" stands for the image's path; "": it is put
    std::vector<unsigned> rightsAfter;
    bool attributesKept;
  } cases[] = {
      {"a user who may write the folder, not root's image",
       {0, 0, 0644},
       {},
       asUser,
       "IMAGE is read-only to you (it belongs to user 0, mode 0644); --force is only for its "
       "owner or root",
       {},
       true},
      {"a group member who is not the owner",
       {5555, 4321, 0664},
       {},
       asMember,
       "IMAGE belongs to user 5555, and the new image would belong to you (user 1234); only its "
       "owner or root can put files into it",
       {},
       true},
      {"the owner, of a read-only image",
       {1234, 1234, 0444},
       {},
       asUser,
       "IMAGE is read-only; --force puts the files all the same",
       {1234, 1234, 0444},
       true},
      // The mode's bits for the owner are the ones that count.
      {"the owner, of an image only its group may write",
       {1234, 1234, 0464},
       {},
       asUser,
       "IMAGE is read-only; --force puts the files all the same",
       {1234, 1234, 0464},
       true},
      {"the owner, not in the image's group",
       {1234, 4321, 0644},
       {},
       asUser,
       "the new IMAGE would belong to group 1234, not 4321; --force accepts that",
       {1234, 1234, 0644},
       true},
      {"the owner, of a file capability only root may give",
       {1234, 1234, 0755},
       capability,
       asUser,
       "the new IMAGE would lose the extended attribute security.capability (Operation not "
       "permitted); --force accepts that",
       {1234, 1234, 0755},
       false},
      {"the owner, in the image's group, of a setuid and setgid image",
       {1234, 4321, 06775},
       {},
       asMember,
       "",
       {1234, 4321, 06775},
       true},
      {"the owner, of a sticky image",
       {1234, 1234, 01600},
       {},
       asUser,
       "",
       {1234, 1234, 01600},
       true},
  };
  for (const auto& c : cases) {
    for (const bool force : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (force ? ", --force" : ""));
      RightsRun run(c.rights[0], c.rights[1], c.rights[2], c.setUp);
      const auto attributes = Attributes(run.image);
      std::vector<std::string> args = c.user;
      args.push_back(Put());
      if (force) args.push_back("--force");
      args.push_back(run.image);
      const RunResult put = RunProgram("/usr/bin/setpriv", args, run.dir.path());
      // --force accepts a right that cannot be kept, for the owner alone.
      const bool refused = !c.err.empty() && (!force || c.rightsAfter.empty());
      EXPECT_TRUE(Leftovers(run.dir).empty());
      if (refused) {
        std::string err =
            "d88put: " + c.err + "\nd88put: nothing was written; IMAGE is unchanged\n";
        for (std::size_t at; (at = err.find("IMAGE")) != std::string::npos;)
          err.replace(at, 5, run.image);
        EXPECT_EQ(put.status, 1);
        EXPECT_EQ(put.out, "");
        EXPECT_EQ(put.err, err);
        EXPECT_TRUE(ReadBytes(run.image) == run.before) << "the image changed";
        EXPECT_EQ(Rights(run.image), c.rights);
        EXPECT_EQ(Attributes(run.image), attributes);
        continue;
      }
      EXPECT_EQ(put.status, 0) << put.err;
      EXPECT_EQ(put.out, kPutPROG);
      EXPECT_TRUE(ReadBytes(run.image) == run.after);
      EXPECT_EQ(Rights(run.image), c.rightsAfter);
      if (c.attributesKept) {
        EXPECT_EQ(Attributes(run.image), attributes);
      } else {
        EXPECT_NE(Attributes(run.image), attributes);
      }
    }
  }
}

TEST(D88Put, RootKeepsTheOwnerGroupModeACLAndAttributes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to own files for another user";
  if (std::system("setfacl --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs setfacl (acl)";
  const auto acl = [](const std::string& command) {
    return [command](const std::string& image) {
      ASSERT_EQ(std::system((command + " '" + image + "'").c_str()), 0) << command;
    };
  };
  const auto note = [](const std::string& image) {
    ASSERT_EQ(setxattr(image.c_str(), "user.note", "x", 1, 0), 0) << std::strerror(errno);
    ASSERT_EQ(setxattr(image.c_str(), "trusted.note", "y", 1, 0), 0) << std::strerror(errno);
  };
  const struct {
    const char* what;
    unsigned mode;
    std::function<void(const std::string&)> setUp;
  } cases[] = {
      {"setuid and setgid, an ACL entry and attributes", 06755,
       [&](const std::string& image) {
         acl("setfacl -m u:4321:rw")(image);
         note(image);
       }},
      {"sticky, attributes", 01644, note},
      // The new file takes the folder's default ACL; the image has none.
      {"no ACL, in a folder with a default ACL", 0640,
       [&](const std::string& image) {
         acl("setfacl -d -m u:4321:rwx")(std::filesystem::path(image).parent_path().string());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RightsRun run(1234, 1234, c.mode);
    // Not every file system keeps user attributes.
    if (setxattr(run.image.c_str(), "user.probe", "", 0, 0) != 0) {
      GTEST_SKIP() << "the file system of " << run.image
                   << " takes no extended attributes: " << std::strerror(errno);
    }
    ASSERT_EQ(removexattr(run.image.c_str(), "user.probe"), 0);
    c.setUp(run.image);
    const auto rights = Rights(run.image);
    const auto attributes = Attributes(run.image);
    const RunResult put = RunProgram(Put(), {run.image}, run.dir.path());
    EXPECT_EQ(put.status, 0) << put.err;
    EXPECT_EQ(put.out, kPutPROG);
    EXPECT_TRUE(ReadBytes(run.image) == run.after);
    EXPECT_EQ(Rights(run.image), rights);
    EXPECT_EQ(Attributes(run.image), attributes);
  }
}

TEST(D88Put, RightsThatCannotBeGivenAreReported) {
  // The file system's refusals, from outside: an attribute it takes not, a
  // failed call, a mode that did not stick.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  FaultRun run;
  const auto withNote = [&] {
    run.Reset();
    return setxattr(run.image.c_str(), "user.note", "x", 1, 0) == 0;
  };
  if (!withNote()) GTEST_SKIP() << "the file system takes no user attributes";
  const std::string temporary =
      std::filesystem::path(run.image).parent_path().string() + "/.disk.d88.d88put-";
  const struct {
    const char* what;
    std::string inject;
    bool force;
    // "IMAGE" stands for the image's path, "TEMPORARY" for the temporary
    // file's; "": the put is made.
    std::string err;
  } cases[] = {
      {"an attribute the file system takes not", "fsetxattr:error=EOPNOTSUPP", false,
       "d88put: the new IMAGE would lose the extended attribute user.note (Operation not "
       "supported); --force accepts that\n"
       "d88put: nothing was written; IMAGE is unchanged\n"},
      {"an attribute the file system takes not, with --force", "fsetxattr:error=EOPNOTSUPP", true,
       ""},
      {"a failed setting of an attribute", "fsetxattr:error=EIO", true,
       "d88put: cannot give TEMPORARY the extended attribute user.note of IMAGE: Input/output "
       "error; IMAGE is unchanged\n"},
      {"a failed reading of the image's attributes", "getxattr:error=EIO", false,
       "d88put: cannot read the extended attributes of IMAGE: Input/output error; IMAGE is "
       "unchanged\n"},
      {"a mode that did not stick", "fchmod:retval=0:when=2", false,
       "d88put: the new IMAGE would have the mode 0600, not 0644; --force accepts that\n"
       "d88put: nothing was written; IMAGE is unchanged\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(withNote());
    const std::string call = c.inject.substr(0, c.inject.find(':'));
    std::vector<std::string> args = {run.image};
    if (c.force) args.push_back("--force");
    const RunResult put =
        RunUnderStrace({"trace=" + call, "inject=" + c.inject}, Put(), args, run.dir);
    EXPECT_TRUE(Leftovers(run.dir).empty());
    if (c.err.empty()) {
      EXPECT_EQ(put.status, 0) << put.err;
      EXPECT_TRUE(ReadBytes(run.image) == run.after);
      EXPECT_EQ(Attributes(run.image).count("user.note"), 0u) << "--force accepted the loss";
      continue;
    }
    std::string err = c.err;
    for (std::size_t at; (at = err.find("IMAGE")) != std::string::npos;)
      err.replace(at, 5, run.image);
    // The temporary file's name ends in six letters and digits of its own.
    if (const std::size_t at = err.find("TEMPORARY"), named = put.err.find(temporary);
        at != std::string::npos && named != std::string::npos) {
      err.replace(at, 9, put.err.substr(named, temporary.size() + 6));
    }
    EXPECT_EQ(put.status, 1);
    EXPECT_EQ(put.err, err);
    EXPECT_TRUE(ReadBytes(run.image) == run.before) << "the image changed";
    EXPECT_EQ(Attributes(run.image).at("user.note"), "x");
  }
  // The new file takes the folder's default ACL, which the image has not.
  if (std::system(("setfacl -d -m u:4321:rwx '" + run.dir.path() + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "needs setfacl (acl), for a folder's default ACL";
  ASSERT_TRUE(withNote());
  const RunResult put = RunUnderStrace({"trace=fremovexattr", "inject=fremovexattr:error=EPERM"},
                                       Put(), {run.image}, run.dir);
  EXPECT_EQ(put.status, 1);
  EXPECT_EQ(put.err, "d88put: the new " + run.image +
                         " would have the extended attribute system.posix_acl_access, which the "
                         "old one has not (Operation not permitted); --force accepts that\n"
                         "d88put: nothing was written; " +
                         run.image + " is unchanged\n");
  EXPECT_TRUE(ReadBytes(run.image) == run.before) << "the image changed";
  EXPECT_TRUE(Leftovers(run.dir).empty());
}
#endif

}  // namespace
