// d88put on Windows (run under Wine on a Unix host): what the new image
// keeps of the old one's security descriptor and attributes, a symbolic
// link's target replaced in its folder, and the share mode that keeps other
// programs from writing the image while a run works on it.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/plan_table.h"
#include "tests/put_support.h"
#include "tests/test_support.h"

namespace {

std::wstring Wide(const std::string& path) { return std::filesystem::u8path(path).wstring(); }

Bytes ReadBytes(const std::string& path) {
  Bytes bytes;
  ReadFileBytes(path, bytes);
  return bytes;
}

// The owner, group and access list of `path`, as SDDL; "" when unreadable.
std::string SecurityOf(const std::string& path) {
  const SECURITY_INFORMATION what =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  std::vector<BYTE> descriptor(64 * 1024);
  DWORD needed = 0;
  if (!GetFileSecurityW(Wide(path).c_str(), what, descriptor.data(),
                        static_cast<DWORD>(descriptor.size()), &needed)) {
    return "";
  }
  LPSTR text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor.data(), SDDL_REVISION_1,
                                                            what, &text, nullptr)) {
    return "";
  }
  const std::string sddl = text;
  LocalFree(text);
  return sddl;
}

// Gives `path` an access list that lets this user alone in.
bool MakePrivate(const std::string& path) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  std::vector<BYTE> user(1024);
  DWORD needed = 0;
  const bool known = GetTokenInformation(token, TokenUser, user.data(),
                                         static_cast<DWORD>(user.size()), &needed) != 0;
  CloseHandle(token);
  LPSTR sid = nullptr;
  if (!known ||
      !ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
    return false;
  }
  const std::string sddl = std::string("D:P(A;;FA;;;") + sid + ")";
  LocalFree(sid);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return false;
  }
  const bool set = SetFileSecurityW(Wide(path).c_str(), DACL_SECURITY_INFORMATION, descriptor) != 0;
  LocalFree(descriptor);
  return set;
}

constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

DWORD KeptAttributes(const std::string& path) {
  return GetFileAttributesW(Wide(path).c_str()) & kKept;
}

bool AddAttributes(const std::string& path, DWORD attributes) {
  const DWORD now = GetFileAttributesW(Wide(path).c_str());
  return now != INVALID_FILE_ATTRIBUTES &&
         SetFileAttributesW(Wide(path).c_str(),
                            (now & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)) | attributes) != 0;
}

// The volume and file ID of what `path` leads to, links followed.
std::string IdOf(const std::string& path) {
  const HANDLE handle =
      CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION data{};
  const bool known = handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &data);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  if (!known) return "";
  return std::to_string(data.dwVolumeSerialNumber) + ":" + std::to_string(data.nFileIndexHigh) +
         ":" + std::to_string(data.nFileIndexLow);
}

// The temporary files a run left in `folder` beside an image named `name`.
std::vector<std::string> Leftovers(const std::string& folder, const std::string& name) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(folder))) {
    const std::string file = entry.path().filename().u8string();
    if (file.rfind("." + name + ".d88put-", 0) == 0) names.push_back(file);
  }
  return names;
}

const Bytes kImage = Serialize(StandardDisk(40, 2, 16, 1));
const Bytes kProg(PlanLength(*FindPlanRow("PROG")), 0x5C);

// Whether d88cut cuts PROG as it was put from the image at `path`.
void ExpectPutProg(const std::string& path, const TempDir& dir) {
  const std::string out = dir.File("cut");
  ASSERT_TRUE(std::filesystem::create_directories(std::filesystem::u8path(out)));
  ASSERT_EQ(RunProgram(D88CUT_PATH, {path}, out).status, 0);
  EXPECT_TRUE(ReadBytes(out + "/PROG") == kProg) << "the put did not reach the image";
  std::filesystem::remove_all(std::filesystem::u8path(out));
}

TEST(D88PutWindows, TheNewImageKeepsTheAccessListAndAttributes) {
  const struct {
    const char* what;
    const char* name;
    std::function<bool(const std::string&)> make;
    std::vector<std::string> options;
  } cases[] = {
      // Korean and Japanese in one name, which no ANSI code page holds.
      {"a private image", "비공개 ディスク.d88", MakePrivate, {}},
      {"a hidden system file",
       "disk.d88",
       [](const std::string& path) {
         return AddAttributes(path, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
       },
       {}},
      {"a read-only image, forced",
       "disk.d88",
       [](const std::string& path) { return AddAttributes(path, FILE_ATTRIBUTE_READONLY); },
       {"--force"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File(c.name);
    ASSERT_TRUE(WriteFile(path, kImage));
    ASSERT_TRUE(WriteFile(dir.File("PROG"), kProg));
    ASSERT_TRUE(c.make(path));
    const std::string security = SecurityOf(path);
    const DWORD attributes = KeptAttributes(path);
    ASSERT_NE(security, "");
    // The fixture is what it says: no one else may read it, or it has the
    // attributes looked for.
    ASSERT_TRUE(attributes != 0 || security.find(";;;WD)") == std::string::npos) << security;

    std::vector<std::string> args = c.options;
    args.push_back(path);
    const RunResult put = RunProgram(D88PUT_PATH, args, dir.path());
    EXPECT_EQ(put.status, 0) << put.err;
    EXPECT_EQ(put.out, Lines(PutLine(StandardDisk(40, 2, 16, 1), "PROG", kProg)));
    EXPECT_EQ(SecurityOf(path), security);
    EXPECT_EQ(KeptAttributes(path), attributes);
    EXPECT_TRUE(Leftovers(dir.path(), c.name).empty());
    // Only now may the test remove what it made.
    SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    ExpectPutProg(path, dir);
  }
}

// Puts PROG through `link`, which leads to `target`: the target gets it, in
// its folder, and the link still leads there.
void ExpectPutThroughLink(const std::string& link, const std::string& target, const TempDir& dir) {
  const std::string id = IdOf(target);
  ASSERT_NE(id, "");
  ASSERT_EQ(IdOf(link), id) << "the link does not lead to the target";
  const RunResult put = RunProgram(D88PUT_PATH, {link}, dir.path());
  EXPECT_EQ(put.status, 0) << put.err;
  ExpectPutProg(target, dir);
  EXPECT_NE(IdOf(target), id) << "the target was not replaced";
  EXPECT_EQ(IdOf(link), IdOf(target)) << "the link no longer leads to the target";
  EXPECT_TRUE(ReadBytes(link) == ReadBytes(target));
}

TEST(D88PutWindows, ALinksTargetIsReplacedAndTheLinkKept) {
  TempDir dir;
  const std::string target = dir.File("disks/disk.d88");
  const std::string link = dir.File("link.d88");
  ASSERT_TRUE(std::filesystem::create_directories(std::filesystem::u8path(dir.File("disks"))));
  ASSERT_TRUE(WriteFile(target, kImage));
  ASSERT_TRUE(WriteFile(dir.File("PROG"), kProg));
  CreateSymbolicLinkW(Wide(link).c_str(), L"disks\\disk.d88",
                      SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD attributes = GetFileAttributesW(Wide(link).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    // Wine 8's CreateSymbolicLinkW says it succeeded and makes nothing; the
    // host's link below stands in for it there.
    GTEST_SKIP() << "CreateSymbolicLinkW made no link here";
  }
  ExpectPutThroughLink(link, target, dir);
}

#ifdef D88_HOST_LINK_FOLDER
// Under Wine a Unix symbolic link is followed as Windows follows its own:
// the build made one, "link.d88" to "disks/disk.d88", in this folder.
TEST(D88PutWindows, AHostsLinksTargetIsReplacedAndTheLinkKept) {
  TempDir dir;
  const std::string folder = D88_HOST_LINK_FOLDER;
  const std::string target = folder + "/disks/disk.d88";
  ASSERT_TRUE(WriteFile(target, kImage));
  ASSERT_TRUE(WriteFile(dir.File("PROG"), kProg));
  ExpectPutThroughLink(folder + "/link.d88", target, dir);
  EXPECT_TRUE(Leftovers(folder + "/disks", "disk.d88").empty());
  EXPECT_TRUE(Leftovers(folder, "link.d88").empty());
}
#endif

TEST(D88PutWindows, AnImageOpenInAnotherProgramIsNotReplaced) {
  TempDir dir;
  const std::string path = dir.File("disk.d88");
  ASSERT_TRUE(WriteFile(path, kImage));
  ASSERT_TRUE(WriteFile(dir.File("PROG"), kProg));
  // As an emulator holds an inserted disk, sharing even its deletion, so
  // that only the run's share mode keeps the replace out; this process is
  // another program to d88put's.
  const HANDLE holder = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "--force" : "no option");
    const RunResult put = RunProgram(
        D88PUT_PATH,
        force ? std::vector<std::string>{"--force", path} : std::vector<std::string>{path},
        dir.path());
    EXPECT_EQ(put.status, 1);
    EXPECT_EQ(put.out, "");
    EXPECT_EQ(put.err,
              Lines("d88put: " + path + " is open in another program; close it there first\n"));
    EXPECT_TRUE(ReadBytes(path) == kImage) << "the image changed";
    EXPECT_TRUE(Leftovers(dir.path(), "disk.d88").empty());
  }
  // What the holder writes later lands in the image the name leads to.
  const char name[] = "HELD DISK";
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(holder, name, sizeof name, &written, nullptr) && written == sizeof name);
  CloseHandle(holder);
  Bytes held = kImage;
  std::copy(name, name + sizeof name, held.begin());
  EXPECT_TRUE(ReadBytes(path) == held);
  // One that only reads, not sharing deletion, keeps the replace out: the
  // run fails at the rename, saying why, and nothing is written.
  const HANDLE reader =
      CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  const RunResult refused = RunProgram(D88PUT_PATH, {path}, dir.path());
  CloseHandle(reader);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            Lines("d88put: " + path + " is open in another program; close it there first\n"));
  EXPECT_TRUE(ReadBytes(path) == held) << "the image changed";
  EXPECT_TRUE(Leftovers(dir.path(), "disk.d88").empty());
  // Let go, the image takes the put.
  const RunResult put = RunProgram(D88PUT_PATH, {path}, dir.path());
  EXPECT_EQ(put.status, 0) << put.err;
  ExpectPutProg(path, dir);
}

}  // namespace
#endif
