// Images under names in any script, in folders named so too: cut, listed
// and put back. On Windows, run under Wine with a non-Japanese code page,
// this is where the wide-character calls are proven; elsewhere names are
// bytes and must pass through untouched.
#include <gtest/gtest.h>

#include "tests/plan_table.h"
#include "tests/put_support.h"
#include "tests/test_support.h"

namespace {

bool MakeFolder(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::u8path(path), error);
  return !error;
}

Bytes Read(const std::string& path) {
  Bytes bytes;
  ReadFileBytes(path, bytes);
  return bytes;
}

TEST(UnicodePaths, CutListAndPutBackUnderAnyName) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const Bytes image = Serialize(StandardDisk(40, 2, 16, 1, true));
  // What the cut gives under a plain name.
  ASSERT_TRUE(MakeFolder(dir.File("plain")));
  ASSERT_TRUE(WriteFile(dir.File("plain/disk.d88"), image));
  ASSERT_EQ(RunProgram(D88CUT_PATH, {dir.File("plain/disk.d88")}, dir.File("plain")).status, 0);

  const struct {
    const char* what;
    const char* folder;
    const char* name;
  } cases[] = {
      {"Japanese", "", "ディスク 1.d88"},
      {"Korean, outside code page 932", "", "디스크.d88"},
      {"in a Japanese folder", "フォルダ", "disk.d88"},
      {"Greek in a Korean folder", "폴더 이름", "δίσκος.d88"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = dir.File(std::string("case-") + c.folder);
    const std::string path = folder + "/" + c.name;
    const std::string out = folder + "/out";
    ASSERT_TRUE(MakeFolder(out));
    ASSERT_TRUE(WriteFile(path, image));

    const RunResult cut = RunProgram(D88CUT_PATH, {path}, out);
    EXPECT_EQ(cut.status, 0) << cut.err;
    for (const PlanRow& row : kPlanRows) {
      const std::string name = row.name;
      EXPECT_TRUE(Read(out + "/" + name) == Read(dir.File(std::string("plain/") + name))) << name;
    }

    const RunResult list = RunProgram(D88LIST_PATH, {"--plan", path}, out);
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out.rfind("PROG    whole  63/63", 0), 0u) << list.out;

    Bytes prog(PlanLength(*FindPlanRow("PROG")), 0x5C);
    ASSERT_TRUE(WriteFile(out + "/PROG", prog));
    const RunResult put = RunProgram(D88PUT_PATH, {path, "PROG"}, out);
    EXPECT_EQ(put.status, 0) << put.err;
    EXPECT_EQ(put.out, Lines(PutLine(StandardDisk(40, 2, 16, 1, true), "PROG", prog)));
    ASSERT_TRUE(std::filesystem::remove(std::filesystem::u8path(out + "/PROG")));
    ASSERT_EQ(RunProgram(D88CUT_PATH, {path}, out).status, 0);
    EXPECT_TRUE(Read(out + "/PROG") == prog) << "the put did not reach the image";

    // The files to put found in such a folder, by a path or by --from; the
    // report names them as given.
    const Bytes mus00(PlanLength(*FindPlanRow("MUS00")), 0xA5);
    ASSERT_TRUE(WriteFile(out + "/MUS00", mus00));
    const RunResult paths =
        RunProgram(D88PUT_PATH, {path, out + "/PROG", out + "/MUS00"}, dir.path());
    EXPECT_EQ(paths.status, 0) << paths.err;
    EXPECT_EQ(paths.out,
              Lines("putting ... " + out + "/PROG (16128 bytes, unchanged)\n" +
                    PutLine(StandardDisk(40, 2, 16, 1, true), "MUS00", mus00, out + "/MUS00")));
#ifdef _WIN32
    const std::string separator = "\\";
#else
    const std::string separator = "/";
#endif
    const RunResult from = RunProgram(D88PUT_PATH, {"--dry-run", "--from", out, path}, dir.path());
    EXPECT_EQ(from.status, 0) << from.err;
    EXPECT_NE(from.out.find("would put ... " + out + separator + "MUS00 (4096 bytes, unchanged)"),
              std::string::npos)
        << from.out;

    // A message shows the name as given, as UTF-8.
    const std::string missing = folder + "/無い " + c.name;
    const RunResult absent = RunProgram(D88LIST_PATH, {missing}, out);
    EXPECT_EQ(absent.status, 2);
    EXPECT_EQ(absent.err,
              Lines("d88list: cannot open " + missing + ": No such file or directory\n"));
  }
}

}  // namespace
