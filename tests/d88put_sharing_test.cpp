// d88put and the other programs that have the image open, or files left
// beside it: real second processes hold the image, open it while a run is
// stopped by strace, or hold what a killed run left.
#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/file_holder.h"
#include "tests/put_support.h"
#include "tests/test_support.h"

namespace {

// `bytes` with `text` written at `offset`.
Bytes WrittenAt(Bytes bytes, std::size_t offset, const std::string& text) {
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<long>(offset));
  return bytes;
}

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(D88PutSharing, AnImageOpenInAnotherProgramIsNotReplaced) {
  // A write lease is had only while no other descriptor of the file is open,
  // so a program that only reads it is refused too. Where no lease can be
  // had, /proc shows the holder. Either way the holder's later write lands
  // in the image, which is still the file it holds.
  if (!Native()) GTEST_SKIP() << "the holder runs natively";
  const struct {
    const char* what;
    std::string mode;  // the holder's; "" for none
    std::vector<std::string> options;
    std::string leaseError;  // injected into the lease, "" for none
  } cases[] = {
      {"a writer", "w", {}, ""},
      {"a writer, with --force", "w", {"--force"}, ""},
      {"a reader", "r", {}, ""},
      {"a reader holding a lease on it, which an open does not wait for", "l", {}, ""},
      {"a writer, on a file system without leases", "w", {}, "EINVAL"},
      {"a reader, for root without CAP_LEASE on another user's image", "r", {}, "EACCES"},
      {"no one, on a file system without leases", "", {}, "EINVAL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.leaseError.empty() && StracePath().empty()) continue;
    FaultRun run;
    std::vector<std::string> args = c.options;
    args.push_back(run.image);
    const std::string failLease = c.leaseError.empty() ? "" : FailLease(run, args, c.leaseError);
    const std::size_t at = run.before.size() - 4;
    std::unique_ptr<Holder> holder;
    if (!c.mode.empty()) {
      holder = std::make_unique<Holder>(c.mode, run.image, static_cast<long>(at),
                                        c.mode == "w" ? "HELD" : "");
      ASSERT_TRUE(holder->Opened());
    }
    const RunResult result = failLease.empty()
                                 ? RunProgram(Put(), args, run.dir.path())
                                 : RunUnderStrace({"trace=fcntl", failLease}, Put(), args, run.dir);
    EXPECT_TRUE(Leftovers(run.dir).empty());
    if (!holder) {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_TRUE(ReadBytes(run.image) == run.after);
      continue;
    }
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "d88put: " + run.image +
                              " is open in another program (file_holder, pid " + holder->Pid() +
                              "); close it there first\n");
    EXPECT_EQ(holder->Finish(), 0);
    EXPECT_TRUE(ReadBytes(run.image) ==
                (c.mode == "w" ? WrittenAt(run.before, at, "HELD") : run.before))
        << "the holder's write is not in the image";
  }
}

TEST(D88PutSharing, AnOpenForWritingDuringTheRunRefusesItAndAReaderLetsItGoOn) {
  // The run is stopped with its new image written; another program's open
  // then waits on the lease until the run goes on and lets it through at
  // once. A writer's write lands in the old image, which stays; a reader
  // reads the old image while the new one takes its place.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  for (const std::string mode : {"w", "r"}) {
    SCOPED_TRACE(mode);
    FaultRun run;
    const std::size_t at = run.before.size() - 4;
    std::unique_ptr<Holder> opener;
    bool waited = false;
    const RunResult result = RunStoppedUnderStrace(
        {"trace=fsync", "inject=fsync:signal=STOP:when=1"}, Put(), {run.image}, run.dir, [&] {
          opener = std::make_unique<Holder>(mode, run.image, static_cast<long>(at),
                                            mode == "w" ? "LATE" : "");
          waited = WaitsOnTheLease(*opener);
        });
    EXPECT_TRUE(waited) << "the open did not wait on a lease";
    ASSERT_TRUE(opener);
    EXPECT_TRUE(opener->Opened());
    EXPECT_EQ(opener->Finish(), 0);
    EXPECT_TRUE(Leftovers(run.dir).empty());
    if (mode == "w") {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, "d88put: " + run.image +
                                " was opened for writing by another program while d88put worked "
                                "on it; nothing was written\n");
      EXPECT_TRUE(ReadBytes(run.image) == WrittenAt(run.before, at, "LATE"))
          << "the other program's write is not in the image";
    } else {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.err, "");
      EXPECT_TRUE(ReadBytes(run.image) == run.after);
    }
  }
}

TEST(D88PutSharing, AnOpenerDuringTheRunIsLetThroughAtOnce) {
  // Neither waits for the run to end: a reader is let through (the lease
  // downgraded) before the run renames, a writer (the lease given up)
  // before the run removes its temporary file. Stopped there again, the run
  // shows no open waiting on its lease.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  for (const auto& [opening, call] : std::vector<std::pair<std::string, std::string>>{
           {"r", "rename,renameat2"}, {"w", "unlink"}}) {
    const std::string mode = opening;  // a lambda may not capture a binding
    SCOPED_TRACE(mode);
    FaultRun run;
    std::unique_ptr<Holder> opener;
    bool waited = false, through = false;
    const RunResult result = RunStoppedUnderStrace(
        {"trace=fsync," + call, "inject=fsync:signal=STOP:when=1",
         "inject=" + call + ":signal=STOP:when=1"},
        Put(), {run.image}, run.dir,
        std::vector<std::function<void()>>{
            [&] {
              opener = std::make_unique<Holder>(mode, run.image);
              waited = WaitsOnTheLease(*opener);
            },
            [&] { through = opener && !WaitsOnLock(opener->pid(), "LEASE"); }});
    EXPECT_TRUE(waited) << "the open did not wait on a lease";
    EXPECT_TRUE(through) << "the open still waits on the lease";
    EXPECT_EQ(result.status, mode == "r" ? 0 : 1) << result.err;
    ASSERT_TRUE(opener);
    EXPECT_TRUE(opener->Opened());
    EXPECT_EQ(opener->Finish(), 0);
  }
}

// Which newfstatat of a run's trace is its last look at the image before
// the rename, counted as strace's `when` counts; 0 when there is none. The
// run is set back as it was.
int LastLookBeforeTheRename(FaultRun& run) {
  int k = 0, last = 0;
  for (const TracedCall& call :
       TraceCalls("newfstatat,rename,renameat,renameat2", Put(), {run.image}, run.dir)) {
    if (call.name.rfind("rename", 0) == 0) break;
    if (++k && call.args.find("\"" + run.image + "\"") != std::string::npos) last = k;
  }
  run.Reset();
  return last;
}

TEST(D88PutSharing, AnOpenForWritingTooLateToRefuseIsReported) {
  // Stopped at its last look at the image before the rename, the run has
  // checked already: the writer that opens now holds the old image once the
  // new one has its name, and the run says so.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  FaultRun run;
  const int last = LastLookBeforeTheRename(run);
  ASSERT_GT(last, 0) << "the trace shows no look at the image";
  const std::size_t at = run.before.size() - 4;
  std::unique_ptr<Holder> opener;
  bool waited = false;
  const RunResult result = RunStoppedUnderStrace(
      {"trace=newfstatat", "inject=newfstatat:signal=STOP:when=" + std::to_string(last)}, Put(),
      {run.image}, run.dir, [&] {
        opener = std::make_unique<Holder>("w", run.image, static_cast<long>(at), "LATE");
        waited = WaitsOnTheLease(*opener);
      });
  EXPECT_TRUE(waited) << "the open did not wait on a lease";
  ASSERT_TRUE(opener);
  EXPECT_TRUE(opener->Opened());
  EXPECT_EQ(opener->Finish(), 0);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "d88put: " + run.image +
                            " was replaced, but another program opened it meanwhile and holds "
                            "the old image\n");
  EXPECT_NE(result.out.find("putting ... PROG"), std::string::npos) << result.out;
  // Its write went into the old image, which has no name now.
  EXPECT_TRUE(ReadBytes(run.image) == run.after);
  EXPECT_TRUE(Leftovers(run.dir).empty());
}

TEST(D88PutSharing, AnImageReplacedAfterTheLastLookIsKept) {
  // Another program that saves the image by a rename of its own, after the
  // run's last look at it, replaces no file the run holds: no lease sees
  // it. Stopped there, the run finds that file in the image's name as it
  // puts the new image in place, and puts it back; where it cannot (the
  // swap back and the rename over fail), the message says where it is.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  const struct {
    const char* what;
    std::vector<std::string> faults;
  } cases[] = {
      {"put back", {}},
      {"not put back", {"inject=renameat2:error=EIO:when=2", "inject=rename:error=EIO:when=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FaultRun run;
    const int last = LastLookBeforeTheRename(run);
    ASSERT_GT(last, 0) << "the trace shows no look at the image";
    const Bytes saved = WrittenAt(run.before, run.before.size() - 5, "SAVED");
    std::vector<std::string> expressions = {
        "trace=newfstatat,renameat2,rename",
        "inject=newfstatat:signal=STOP:when=" + std::to_string(last)};
    expressions.insert(expressions.end(), c.faults.begin(), c.faults.end());
    const RunResult result = RunStoppedUnderStrace(expressions, Put(), {run.image}, run.dir, [&] {
      const std::string save = run.dir.File("saving");
      ASSERT_TRUE(WriteFile(save, saved));
      ASSERT_EQ(std::rename(save.c_str(), run.image.c_str()), 0);
    });
    EXPECT_EQ(result.status, 1);
    const std::vector<std::string> left = Leftovers(run.dir);
    if (c.faults.empty()) {
      EXPECT_EQ(result.err, "d88put: " + run.image +
                                " changed while d88put worked on it; nothing was written\n");
      EXPECT_TRUE(ReadBytes(run.image) == saved) << "the other program's image is lost";
      EXPECT_TRUE(left.empty());
      continue;
    }
    // The new image has the name, and the other program's beside it.
    ASSERT_EQ(left.size(), 1u);
    const std::string displaced =
        std::filesystem::path(run.image).parent_path().string() + "/" + left[0];
    EXPECT_EQ(result.err, "d88put: " + run.image +
                              " changed while d88put worked on it, and the file found in its "
                              "place cannot be put back: it is " +
                              displaced +
                              " now; move it back before d88put runs again: Input/output error\n");
    EXPECT_TRUE(ReadBytes(displaced) == saved) << "the other program's image is lost";
    EXPECT_TRUE(ReadBytes(run.image) == run.after);
  }
}

TEST(D88PutSharing, TheImageIsReadThroughTheOneDescriptorThatHoldsTheLease) {
  // A second descriptor of its own would keep the lease from being had, and
  // an open of the image would break it.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  FaultRun run;
  int opens = 0, copies = 0;
  std::string fd;
  bool leased = false;
  for (const TracedCall& call :
       TraceCalls("openat,open,fcntl,copy_file_range", Put(), {run.image}, run.dir)) {
    if ((call.name == "openat" || call.name == "open") &&
        call.args.find("\"" + run.image + "\"") != std::string::npos) {
      ++opens;
      fd = std::to_string(call.result);
    }
    leased = leased || (call.name == "fcntl" && call.args == fd + ", F_SETLEASE, F_WRLCK" &&
                        call.result == 0);
    // The system's copy reads the image through it too.
    if (call.name == "copy_file_range") {
      ++copies;
      EXPECT_EQ(call.args.rfind(fd + ", ", 0), 0u) << call.args;
    }
  }
  EXPECT_EQ(opens, 1);
  EXPECT_TRUE(leased) << "no lease taken on the image's descriptor";
  EXPECT_GT(copies, 0) << "the system copied nothing";
  EXPECT_TRUE(ReadBytes(run.image) == run.after);
}

TEST(D88PutSharing, TemporaryFilesLeftByAStoppedRunAreNamedAndTheDeadRemoved) {
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  FaultRun run;
  const RunResult killed = RunUnderStrace({"trace=write", "inject=write:signal=KILL:when=1"}, Put(),
                                          {run.image}, run.dir);
  EXPECT_EQ(killed.signal, SIGKILL);
  const std::vector<std::string> left = Leftovers(run.dir);
  ASSERT_EQ(left.size(), 1u) << "the killed run left no temporary file";
  ASSERT_TRUE(ReadBytes(run.image) == run.before);
  const std::string folder = std::filesystem::path(run.image).parent_path().string() + "/";
  // Another dead one, one still held, and names that are not of this image's
  // temporary files (or not a file at all), which are never touched.
  ASSERT_TRUE(WriteFile(folder + ".disk.d88.d88put-Ab12Cd", Bytes(10, 1)));
  ASSERT_TRUE(WriteFile(folder + ".disk.d88.d88put-Held00", Bytes(10, 2)));
  const std::vector<std::string> others = {".disk.d88.d88put-Ab12C",  ".disk.d88.d88put-Ab12Cde",
                                           ".disk.d88.d88put-Ab12C_", ".disk.d88.d88putXAb12Cd",
                                           ".disk.d88.d88cut-Ab12Cd", ".disk2.d88.d88put-Ab12Cd",
                                           "disk.d88.d88put-Ab12Cd",  ".disk.d8.d88put-Ab12Cd"};
  for (const std::string& name : others) ASSERT_TRUE(WriteFile(folder + name, Bytes(3, 3)));
  ASSERT_TRUE(std::filesystem::create_directory(folder + ".disk.d88.d88put-Dir000"));
  Holder holder("r", folder + ".disk.d88.d88put-Held00");
  ASSERT_TRUE(holder.Opened());

  const std::string stopped = ", left by a run that was stopped";
  const std::string held = "d88put: keeping " + folder + ".disk.d88.d88put-Held00" + stopped +
                           ": it is open in another program (file_holder, pid " + holder.Pid() +
                           ")\n";
  // A dry run says what it would remove, and removes nothing.
  const RunResult dry = RunProgram(Put(), {"--dry-run", run.image}, run.dir.path());
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(SortedLines(dry.err), SortedLines("d88put: would remove " + folder + left[0] + stopped +
                                              "\nd88put: would remove " + folder +
                                              ".disk.d88.d88put-Ab12Cd" + stopped + "\n" + held));
  EXPECT_TRUE(PathExists(folder + left[0]) && PathExists(folder + ".disk.d88.d88put-Ab12Cd"));

  const RunResult result = RunProgram(Put(), {run.image}, run.dir.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(SortedLines(result.err),
            SortedLines("d88put: removing " + folder + left[0] + stopped + "\nd88put: removing " +
                        folder + ".disk.d88.d88put-Ab12Cd" + stopped + "\n" + held));
  EXPECT_TRUE(ReadBytes(run.image) == run.after);
  EXPECT_FALSE(PathExists(folder + left[0]));
  EXPECT_FALSE(PathExists(folder + ".disk.d88.d88put-Ab12Cd"));
  EXPECT_TRUE(PathExists(folder + ".disk.d88.d88put-Held00"));
  EXPECT_TRUE(PathExists(folder + ".disk.d88.d88put-Dir000"));
  for (const std::string& name : others) EXPECT_TRUE(PathExists(folder + name)) << name;

  // Let go, it is dead too: the next run removes it.
  EXPECT_EQ(holder.Finish(), 0);
  const RunResult next = RunProgram(Put(), {run.image}, run.dir.path());
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err, "d88put: removing " + folder + ".disk.d88.d88put-Held00" + stopped + "\n");
  EXPECT_FALSE(PathExists(folder + ".disk.d88.d88put-Held00"));
}

}  // namespace
#endif
