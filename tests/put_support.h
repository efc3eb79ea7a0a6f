// What the tests of d88put share: the program, the files it puts, what it
// must make of a disk, and a run set up afresh for faults.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/plan_table.h"
#include "tests/test_support.h"

inline std::string Put() { return D88PUT_PATH; }

inline const PlanRow& Row(const std::string& name) { return *FindPlanRow(name); }
inline std::size_t Length(const std::string& name) { return PlanLength(Row(name)); }

// What putting `bytes` as file `name` must make of `disk`, worked out on the
// fixture itself: the first stored record of each sector's ID gets the next
// 256 bytes (or what is left) over the start of its data.
inline void PutInto(DiskImage& disk, const std::string& name, const Bytes& bytes) {
  const std::vector<PlanSector> run = PlanSectors(Row(name));
  for (std::size_t done = 0, i = 0; done < bytes.size(); done += 256, ++i) {
    const PlanSector& at = run.at(i);
    TrackRecords& records = disk.tracks.at(at.track);
    auto record = std::find_if(records.begin(), records.end(), [&](const SectorRecord& s) {
      return s.c == at.c && s.h == at.h && s.r == at.r && s.n == 1;
    });
    ASSERT_NE(record, records.end()) << name << " sector " << at.c << "/" << at.h << "/" << at.r;
    const std::size_t piece = std::min<std::size_t>(256, bytes.size() - done);
    std::copy(bytes.begin() + static_cast<long>(done),
              bytes.begin() + static_cast<long>(done + piece), record->data.begin());
  }
}

// How the report words what putting `bytes` as file `name` changes in
// `disk`, worked out on the fixture as PutInto puts them: "unchanged", or
// "6 bytes in 1 sector changed".
inline std::string ChangeWords(const DiskImage& disk, const std::string& name, const Bytes& bytes) {
  const std::vector<PlanSector> run = PlanSectors(Row(name));
  std::size_t differ = 0, sectors = 0;
  for (std::size_t done = 0, i = 0; done < bytes.size(); done += 256, ++i) {
    const PlanSector& at = run.at(i);
    const TrackRecords& records = disk.tracks.at(at.track);
    const auto record = std::find_if(records.begin(), records.end(), [&](const SectorRecord& s) {
      return s.c == at.c && s.h == at.h && s.r == at.r && s.n == 1;
    });
    if (record == records.end()) return "no sector " + std::to_string(at.r);
    std::size_t here = 0;
    for (std::size_t k = 0; k < 256 && done + k < bytes.size(); ++k)
      here += record->data.at(k) != bytes[done + k];
    differ += here;
    sectors += here > 0;
  }
  if (differ == 0) return "unchanged";
  return std::to_string(differ) + (differ == 1 ? " byte in " : " bytes in ") +
         std::to_string(sectors) + (sectors == 1 ? " sector changed" : " sectors changed");
}

// The report's line for putting `bytes` as file `name` (shown as `shown`)
// into `disk`, every byte of it into the image.
inline std::string PutLine(const DiskImage& disk, const std::string& name, const Bytes& bytes,
                           const std::string& shown = "") {
  const std::string size =
      bytes.size() < Length(name) ? std::to_string(bytes.size()) + " of " : std::string();
  return "putting ... " + (shown.empty() ? name : shown) + " (" + size +
         std::to_string(Length(name)) + " bytes, " + ChangeWords(disk, name, bytes) + ")\n";
}

// Bytes that name the file and the position, unlike anything on the disks.
inline Bytes Edited(const std::string& name, std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] =
        static_cast<std::uint8_t>(static_cast<std::size_t>(name[i % name.size()]) ^ (i * 13 + 5));
  return bytes;
}

// The temporary files a run left in `dir`.
inline std::vector<std::string> Leftovers(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".disk.d88.d88put-", 0) == 0) names.push_back(name);
  }
  return names;
}

inline Bytes ReadBytes(const std::string& path) {
  Bytes bytes;
  ReadFileBytes(path, bytes);
  return bytes;
}

#ifdef __linux__
// A put that changes PROG, set up afresh in `dir` for each run.
struct FaultRun {
  TempDir dir;
  Bytes before;
  Bytes after;
  std::string image;
  std::string putLine;  // the report's line for the put

  FaultRun() {
    DiskImage disk = StandardDisk(40, 2, 16, 1, true);
    before = Serialize(disk);
    putLine = PutLine(disk, "PROG", Edited("PROG", Length("PROG")));
    PutInto(disk, "PROG", Edited("PROG", Length("PROG")));
    after = Serialize(disk);
    image = std::filesystem::canonical(dir.path()).string() + "/disk.d88";
    EXPECT_TRUE(WriteFile(dir.File("PROG"), Edited("PROG", Length("PROG"))));
    Reset();
  }
  void Reset() {
    EXPECT_TRUE(WriteFile(image, before));
    for (const std::string& name : Leftovers(dir)) std::filesystem::remove(dir.File(name));
  }
};

// The numbers (counted from 1 among the calls named `name`) of the calls of
// that name on the descriptor of the `open`th opening of `path` (from 1),
// up to its close.
inline std::vector<int> CallsOn(const std::vector<TracedCall>& traced, const std::string& path,
                                int open, const std::string& name) {
  std::vector<int> numbers;
  int count = 0, opens = 0;
  std::string fd;
  for (const TracedCall& call : traced) {
    if (call.name == name) ++count;
    if (fd.empty() && call.name == "openat" && call.result >= 0 &&
        call.args.find("\"" + path + "\"") != std::string::npos && ++opens == open) {
      fd = std::to_string(call.result);
    } else if (!fd.empty() && call.args.rfind(fd + ",", 0) == 0 && call.name == name) {
      numbers.push_back(count);
    } else if (!fd.empty() && call.name == "close" && call.args == fd) {
      fd.clear();
      if (opens >= open) break;
    }
  }
  return numbers;
}
// strace's expression that makes the run's lease on its image fail with
// `error` (as on a file system without leases, or for a file of another
// user's), found by number among the fcntl calls of a traced run of `args`.
inline std::string FailLease(FaultRun& run, const std::vector<std::string>& args,
                             const std::string& error = "EINVAL") {
  int count = 0, lease = 0;
  std::string fd;
  for (const TracedCall& call : TraceCalls("openat,fcntl", Put(), args, run.dir)) {
    if (call.name == "fcntl") ++count;
    if (fd.empty() && call.name == "openat" && call.result >= 0 &&
        call.args.find("\"" + run.image + "\"") != std::string::npos) {
      fd = std::to_string(call.result);
    } else if (!fd.empty() && lease == 0 && call.name == "fcntl" &&
               call.args == fd + ", F_SETLEASE, F_WRLCK") {
      lease = count;
    }
  }
  run.Reset();
  EXPECT_GT(lease, 0) << "the trace shows no lease taken on the image";
  return "inject=fcntl:error=" + error + ":when=" + std::to_string(lease);
}
#endif
