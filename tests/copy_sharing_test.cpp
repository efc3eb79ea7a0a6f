// d88split and d88cut copying out of an image that another program writes
// meanwhile: a real second process changes the image at two places while
// the run is stopped by strace, one copied already and one not yet, so
// that a copy kept would hold the old bytes at one and the new at the
// other.
#include <gtest/gtest.h>

#ifdef __linux__
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "diskimage/d88_format.h"
#include "tests/file_holder.h"
#include "tests/plan_table.h"
#include "tests/test_support.h"

namespace {

// Where the data of a record lies in a StandardDisk of 16 records of 256
// bytes a track that starts at `base` in its file.
long DataOf(long base, int track, int record) {
  return base + kImageHeaderSize + (track * 16 + record) * (16 + 256) + 16;
}

Bytes ReadBytes(const std::string& path) {
  Bytes bytes;
  ReadFileBytes(path, bytes);
  return bytes;
}

TEST(CopySharing, AnImageWrittenWhileItIsReadLeavesNoFile) {
  // A writer that had the image open before the run keeps it from having a
  // lease: what the system says of the image tells of its writes. One that
  // opens it during the run, while the lease is held, is told of at once:
  // let through when the run goes on (it never waits for the run), its
  // writes land, and the run keeps none of what it wrote.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  const Bytes whole = Serialize(StandardDisk(40, 2, 16, 1));
  const Bytes small = Serialize(StandardDisk(1, 2, 16, 1));
  std::string cutLines;
  for (const PlanRow& row : kPlanRows) cutLines += "cutting ... " + std::string(row.name) + "\n";
  const struct {
    const char* what;
    std::string program;
    Bytes image;
    // Where the whole disk starts in the file: the run is stopped at its
    // second write, with track 0 of that disk read and track 77 not yet.
    long base;
    std::vector<std::string> outputs;  // the files the run writes
    std::string out;
    std::string err;  // after "PROGRAM: IMAGE"
  } cases[] = {
      {"d88split",
       D88SPLIT_PATH,
       Concat({small, whole}),
       static_cast<long>(small.size()),
       {"disk-0.d88", "disk-1.d88"},
       "writing ... disk-0.d88 (" + std::to_string(small.size()) + " bytes)\n",
       "while d88split read it; the files written from it were removed\n"},
      {"d88cut",
       D88CUT_PATH,
       whole,
       0,
       {},
       cutLines,
       "while d88cut read it; the files cut from it were removed\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> outputs = c.outputs;
    if (outputs.empty()) {
      for (const PlanRow& row : kPlanRows) outputs.push_back(row.name);
    }
    const std::vector<HeldWrite> writes = {{DataOf(c.base, 0, 1), "NEW-0"},
                                           {DataOf(c.base, 77, 0), "NEW-77"}};
    for (const bool during : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (during ? ", a writer that opens it during the run"
                                                 : ", a writer that had it open before"));
      TempDir dir;
      const std::string image = dir.File("disk.d88");
      ASSERT_TRUE(WriteFile(image, c.image));
      const std::string program = c.what;
      std::unique_ptr<Holder> writer;
      bool waited = false, through = false;
      std::vector<std::function<void()>> atStops;
      if (during) {
        atStops = {[&] {
                     writer = std::make_unique<Holder>("w", image, writes);
                     waited = WaitsOnTheLease(*writer);
                   },
                   [&] {
                     through = writer && !WaitsOnLock(writer->pid(), "LEASE") && writer->Opened();
                     if (writer) writer->Finish();
                   }};
      } else {
        writer = std::make_unique<Holder>("w", image, writes);
        ASSERT_TRUE(writer->Opened());
        atStops = {[&] { writer->Finish(); }};
      }
      const RunResult run = RunStoppedUnderStrace(
          {"trace=write", "inject=write:signal=STOP:when=2" + std::string(during ? "..3" : "")},
          c.program, {image}, dir, atStops);
      if (during) {
        EXPECT_TRUE(waited) << "the writer's open did not wait on a lease";
        EXPECT_TRUE(through) << "the writer's open still waits on the lease";
      }
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, c.out);
      EXPECT_EQ(run.err,
                program + ": " + image +
                    (during ? " was opened for writing by another program " : " changed ") + c.err);
      for (const std::string& name : outputs) {
        EXPECT_FALSE(PathExists(dir.File(name))) << name << " is left";
      }
      Bytes changed = c.image;
      for (const HeldWrite& write : writes) {
        std::copy(write.text.begin(), write.text.end(), changed.begin() + write.offset);
      }
      EXPECT_TRUE(ReadBytes(image) == changed) << "the writer's bytes are not in the image";
    }
  }
}

TEST(CopySharing, ARunStoppedByCtrlZHoldsNoWriterUp) {
  // A run the user stops (Ctrl-Z, SIGTSTP) cannot answer a lease break
  // until it goes on: the kernel would hold a writer's open up for its
  // lease-break time. The run gives the lease up as it stops; a writer that
  // has the image open when it goes on is told of as one that opened it.
  // The run is a job of its own, which a stop signal stops wherever the
  // tests run.
  if (StracePath().empty()) GTEST_SKIP() << "needs strace, natively";
  const Bytes whole = Serialize(StandardDisk(40, 2, 16, 1));
  const struct {
    const char* program;
    std::string path;
  } cases[] = {{"d88split", D88SPLIT_PATH}, {"d88cut", D88CUT_PATH}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    TempDir dir;
    const std::string image = dir.File("disk.d88");
    ASSERT_TRUE(WriteFile(image, whole));
    std::unique_ptr<Holder> writer;
    bool leased = true, opened = false;
    const RunResult run = RunStoppedUnderStrace(
        {"trace=write", "inject=write:signal=TSTP:when=1"}, FILE_HOLDER_PATH, {"g", c.path, image},
        dir, std::vector<std::function<void()>>{[&] {
          leased = LockedAs(image, "LEASE");
          writer = std::make_unique<Holder>("w", image, DataOf(0, 77, 0), "NEW-77");
          opened = writer->Opened();
        }});
    if (writer) writer->Finish();
    EXPECT_FALSE(leased) << "the stopped run still holds its lease";
    EXPECT_TRUE(opened);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(image + " was opened for writing by another program while " + c.program +
                           " read it"),
              std::string::npos)
        << run.err;
  }
}

}  // namespace
#endif
