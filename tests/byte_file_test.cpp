#include "diskimage/byte_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "diskimage/file_info.h"
#include "tests/test_support.h"

#ifdef _WIN32
#include <sys/utime.h>
#else
#include <sys/stat.h>
#include <utime.h>
#endif

namespace {

class ByteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    // Three buffers and a bit, so reads cross every kind of boundary.
    for (std::size_t i = 0; i < 3 * ByteFile::kBufferSize + 1000; ++i) {
      content.push_back(static_cast<std::uint8_t>(i * 7 % 251));
    }
    path = dir.File("data.bin");
    ASSERT_TRUE(WriteFile(path, content));
    ASSERT_TRUE(file.Open(path.c_str()));
  }

  // What a read of `count` bytes at `offset` must deliver.
  Bytes Expected(std::int64_t offset, std::int32_t count) const {
    const std::int64_t size = static_cast<std::int64_t>(content.size());
    if (offset >= size) return {};
    const std::int64_t end = offset + count < size ? offset + count : size;
    return Bytes(content.begin() + offset, content.begin() + end);
  }

  TempDir dir;
  Bytes content;
  std::string path;
  ByteFile file;
};

TEST_F(ByteFileTest, ReadsWhatTheFileHoldsAtAnyOffset) {
  const std::int64_t size = static_cast<std::int64_t>(content.size());
  const struct {
    std::int64_t offset;
    std::int32_t count;
  } cases[] = {
      {0, 16},           {0, 688},        {65530, 20},     {65536, 1},         {65535, 65536},
      {100, 65536},      {131000, 40000}, {size - 10, 10}, {size - 10, 100},   {size, 16},
      {size + 5000, 16}, {3, 0},          {70000, 65535},  {2 * 65536 - 1, 2},
  };
  // However little the first read from the system asks for.
  for (const std::int32_t first : {ByteFile::kBufferSize, 688, 1}) {
    file.SetFirstRead(first);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "offset " << c.offset << " count " << c.count << " first read " << first);
      Bytes got(static_cast<std::size_t>(c.count > 0 ? c.count : 1), 0xEE);
      ASSERT_TRUE(file.Seek(c.offset));
      const std::int32_t n = file.Read(got.data(), c.count);
      const Bytes want = Expected(c.offset, c.count);
      ASSERT_EQ(n, static_cast<std::int32_t>(want.size()));
      EXPECT_EQ(Bytes(got.begin(), got.begin() + n), want);
    }
  }
}

TEST_F(ByteFileTest, SequentialReadsAndSkipsFollowThePosition) {
  // A skipped body, then the next header: the walk of a track. From offset 0
  // too, where a skip is as good as anywhere else.
  const struct {
    std::int64_t start;
    std::int64_t skip;
  } walks[] = {{0, 16}, {60000, 256}, {1000, 4000}};
  for (const auto& w : walks) {
    for (const std::int32_t first : {ByteFile::kBufferSize, 688, 1}) {
      file.SetFirstRead(first);
      SCOPED_TRACE(testing::Message()
                   << "start " << w.start << " skip " << w.skip << " first read " << first);
      std::int64_t at = w.start;
      ASSERT_TRUE(file.Seek(at));
      for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(file.Skip(w.skip));
        at += w.skip;
        ASSERT_EQ(file.Position(), at);
        std::uint8_t header[16];
        ASSERT_EQ(file.Read(header, 16), 16);
        EXPECT_EQ(Bytes(header, header + 16), Expected(at, 16));
        at += 16;
      }
    }
  }
}

TEST_F(ByteFileTest, AnOffsetOutOfReachFailsEveryReadUntilTheNextSeek) {
  std::uint8_t byte = 0;
  for (const std::int64_t bad :
       {std::int64_t{-1}, std::int64_t{0x80000000}, std::int64_t{1} << 40}) {
    EXPECT_FALSE(file.Seek(bad));
    EXPECT_EQ(file.Read(&byte, 1), 0);
    EXPECT_FALSE(file.Skip(1));
    EXPECT_EQ(file.Read(&byte, 1), 0);
    ASSERT_TRUE(file.Seek(5));
    ASSERT_EQ(file.Read(&byte, 1), 1);
    EXPECT_EQ(byte, content[5]);
  }
  ASSERT_TRUE(file.Seek(10));
  EXPECT_FALSE(file.Skip(-11));
  EXPECT_EQ(file.Read(&byte, 1), 0);
  ASSERT_TRUE(file.Seek(0x7FFFFFFF));  // the last reachable offset, past the end here
  EXPECT_EQ(file.Read(&byte, 1), 0);
  EXPECT_FALSE(file.Skip(1));
}

TEST_F(ByteFileTest, ClosedOrMissingFileReadsNothing) {
  std::uint8_t byte = 0;
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Read(&byte, 1), 0);
  EXPECT_FALSE(file.Open(dir.File("missing").c_str()));
  EXPECT_EQ(file.Read(&byte, 1), 0);
  // Reopening starts at offset 0 with nothing of the old buffer.
  ASSERT_TRUE(file.Open(path.c_str()));
  ASSERT_EQ(file.Read(&byte, 1), 1);
  EXPECT_EQ(byte, content[0]);

  // Another file opened after that one: the new stream stands at 0, not
  // where the old one stood after its first buffer.
  Bytes other(2 * ByteFile::kBufferSize);
  for (std::size_t i = 0; i < other.size(); ++i) other[i] = static_cast<std::uint8_t>(i / 1024);
  const std::string otherPath = dir.File("other.bin");
  ASSERT_TRUE(WriteFile(otherPath, other));
  ASSERT_TRUE(file.Open(otherPath.c_str()));
  ASSERT_TRUE(file.Seek(ByteFile::kBufferSize));
  ASSERT_EQ(file.Read(&byte, 1), 1);
  EXPECT_EQ(byte, other[ByteFile::kBufferSize]);
}

TEST_F(ByteFileTest, AFileIsKnownByItsDeviceAndInode) {
  // Built by hand: the same inode number on another device is another file.
  FileInfo one;
  one.device = 1;
  one.inode = 7;
  const struct {
    std::uint64_t device, inode;
    bool same;
  } cases[] = {{1, 7, true}, {2, 7, false}, {1, 8, false}, {2, 8, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "device " << c.device << " inode " << c.inode);
    FileInfo other;
    other.device = c.device;
    other.inode = c.inode;
    EXPECT_EQ(SameFile(one, other), c.same);
    EXPECT_EQ(SameFile(other, one), c.same);
  }

#ifndef _WIN32
  // What the system says, for a path and for the open stream.
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  FileInfo info;
  ASSERT_TRUE(InfoOfPath(path.c_str(), info));
  EXPECT_EQ(info.device, static_cast<std::uint64_t>(st.st_dev));
  EXPECT_EQ(info.inode, static_cast<std::uint64_t>(st.st_ino));
  EXPECT_EQ(file.Info().device, static_cast<std::uint64_t>(st.st_dev));
  EXPECT_EQ(file.Info().inode, static_cast<std::uint64_t>(st.st_ino));

  // A second name and a link are the open file; a copy of it is not.
  const std::string hard = dir.File("hard.bin");
  const std::string link = dir.File("link.bin");
  const std::string copy = dir.File("copy.bin");
  std::filesystem::create_hard_link(path, hard);
  std::filesystem::create_symlink("data.bin", link);
  ASSERT_TRUE(WriteFile(copy, content));
  EXPECT_TRUE(file.IsSameFile(path.c_str()));
  EXPECT_TRUE(file.IsSameFile(hard.c_str()));
  EXPECT_TRUE(file.IsSameFile(link.c_str()));
  EXPECT_FALSE(file.IsSameFile(copy.c_str()));
  EXPECT_FALSE(file.IsSameFile(dir.File("missing").c_str()));
  FileInfo viaHard;
  ASSERT_TRUE(InfoOfPath(hard.c_str(), viaHard));
  EXPECT_TRUE(SameFile(viaHard, info));
  file.Close();
  EXPECT_FALSE(file.IsSameFile(path.c_str())) << "a closed file is no file";
#endif
}

TEST_F(ByteFileTest, TheModificationTimeIsNanosecondsFrom1970) {
  // 2020-01-01 00:00:00 UTC, set through the C library on every system.
  constexpr std::int64_t kSeconds = 1577836800;
  file.Close();
#ifdef _WIN32
  _utimbuf times{static_cast<time_t>(kSeconds), static_cast<time_t>(kSeconds)};
  ASSERT_EQ(_utime(path.c_str(), &times), 0);
#else
  utimbuf times{static_cast<time_t>(kSeconds), static_cast<time_t>(kSeconds)};
  ASSERT_EQ(utime(path.c_str(), &times), 0);
#endif
  FileInfo info;
  ASSERT_TRUE(InfoOfPath(path.c_str(), info));
  EXPECT_EQ(info.modified, kSeconds * 1000000000);
  ASSERT_TRUE(file.Open(path.c_str()));
  EXPECT_EQ(file.Info().modified, kSeconds * 1000000000);
}

}  // namespace
