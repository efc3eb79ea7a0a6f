// The write side leaves the process's signal handling to the program: a
// replace from its first step to its last, and a lease tried and given up,
// change the disposition of no signal.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>

#include <cstdint>
#include <string>
#include <vector>

#include "diskimage/byte_file.h"
#include "diskimage/file_info.h"
#include "fileio/file_lease.h"
#include "fileio/replacement.h"
#include "tests/test_support.h"

namespace {

// What each signal a replace or a lease might touch is handled by now.
std::vector<std::uintptr_t> Dispositions() {
  std::vector<std::uintptr_t> out;
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGIO}) {
    struct sigaction now {};
    sigaction(number, nullptr, &now);
    out.push_back(reinterpret_cast<std::uintptr_t>(now.sa_handler));
  }
  return out;
}

}  // namespace

TEST(WriteSide, AReplaceAndALeaseChangeNoSignalHandling) {
  TempDir dir;
  const std::string path = dir.File("disk.d88");
  ASSERT_TRUE(WriteFile(path, Bytes(64, 0x11)));
  FileInfo info;
  ASSERT_TRUE(InfoOfPath(path.c_str(), info));
  const std::vector<std::uintptr_t> before = Dispositions();

  Replacement out;
  ASSERT_TRUE(out.Begin(path.c_str(), info, "test"));
  EXPECT_EQ(Dispositions(), before) << "after Begin";
  const Bytes bytes(64, 0x22);
  ASSERT_TRUE(out.Write(bytes.data(), static_cast<std::int64_t>(bytes.size())));
  ASSERT_TRUE(out.Finish());
  ASSERT_TRUE(out.Commit());
  EXPECT_EQ(Dispositions(), before) << "after Commit";
  Bytes now;
  ASSERT_TRUE(ReadFileBytes(path, now));
  EXPECT_TRUE(now == bytes) << "the replace did not happen";

  ByteFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  FileLease lease;
  lease.Take(file.Descriptor(), FileLease::Kind::kRead);
  lease.Release();
  EXPECT_EQ(Dispositions(), before) << "after a lease";
}
#endif
