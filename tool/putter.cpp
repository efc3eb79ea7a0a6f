#include "tool/putter.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "diskimage/byte_file.h"
#include "diskimage/d88_reader.h"
#include "diskimage/file_info.h"
#include "diskimage/output_file.h"
#include "tool/console.h"
#include "tool/cut_plan.h"
#include "tool/stop_reason.h"

namespace {

constexpr int kStatusReplaced = 0;
constexpr int kStatusNotWritten = 1;
constexpr int kStatusUsage = 2;

constexpr char kUsage[] = "Usage: d88put [--force] IMAGE [NAME...]\n";
constexpr char kHelp[] =
    "Writes the files NAME (PROG, DRIVER, SUBMUS, MUS00 to MUS05; with no NAME, each of\n"
    "them in this folder) into the sectors of the D88 image IMAGE that d88cut cuts\n"
    "them from, all or nothing: the image is replaced by a checked copy.\n"
    "\n"
    "  --force    write a write-protected, read-only or hard-linked image all the same\n"
    "  --help     show this help\n"
    "  --version  show the version\n"
    "\n"
    "Exit status: 0 the image holds the files, 1 nothing was written (or the\n"
    "replacement is not confirmed on the disk), 2 a usage error.\n";

// The temporary file beside the image is ".IMAGE.d88put-XXXXXX".
constexpr char kTemporaryTag[] = "d88put";

// One file to put, and what it does to its block.
struct PutFile {
  const PlannedCut* cut;
  std::int32_t size;
  const std::uint8_t* bytes;
  bool changed;
};

// The bytes of one sector's data that a file replaces.
struct Patch {
  std::int64_t offset;  // in the image file
  std::int32_t length;
  std::int32_t file;  // index into files
  const std::uint8_t* bytes;
};

D88Reader reader;   // the image
D88Reader checker;  // the new image, read back before it replaces the old one
ByteFile input;     // each file to put, then the image for the copy
OutputFile temporary;

// Every file's bytes, one after the other; every cut fits the transfer
// buffer, so all of them fit this.
std::uint8_t pool[kTransferBufferSize];
std::uint8_t block[kTransferBufferSize];
std::uint8_t copyBuffer[ByteFile::kBufferSize];
PutFile files[kPlannedCuts];
Patch patches[kTransferBufferSize / kPlanSectorSize];
int fileCount = 0;
int patchCount = 0;
std::int32_t poolUsed = 0;
int problems = 0;

D88_PRINTF(1, 2) void Problem(const char* format, ...) {
  static char line[2 * kMaxPathSize + 1024];
  std::fflush(stdout);
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  // A line too long for the buffer is cut, never lost.
  const std::size_t end =
      length < 0 ? 0 : std::min(static_cast<std::size_t>(length), sizeof line - 2);
  line[end] = '\n';
  line[end + 1] = '\0';
  std::fputs("d88put: ", stderr);
  WriteMessage(stderr, line);
  ++problems;
}

// Reads the file named like `cut` from the current folder and checks that
// each of its bytes lands in a sector that exists whole, found as the cut
// finds it. A file absent is skipped when `optional`.
void LoadFile(const PlannedCut& cut, bool optional) {
  if (!input.Open(cut.name)) {
    if (!(optional && errno == ENOENT))
      Problem("cannot open %s: %s", cut.name, std::strerror(errno));
    return;
  }
  const std::int64_t size = input.Size();
  const std::int32_t sector = 128 << cut.n;
  if (size == 0 || size > cut.length || size > kTransferBufferSize - poolUsed) {
    input.Close();
    if (size == 0) {
      Problem("%s is empty", cut.name);
    } else {
      Problem("%s holds %lld bytes, more than the %d of its cut", cut.name,
              static_cast<long long>(size), static_cast<int>(cut.length));
    }
    return;
  }
  std::uint8_t* bytes = pool + poolUsed;
  const std::int32_t got = input.Read(bytes, static_cast<std::int32_t>(size));
  const int readError = errno;
  if (!input.Close() || got != size) {
    Problem("cannot read %s: %s", cut.name,
            got != size ? "it changed while it was read" : std::strerror(readError));
    return;
  }
  poolUsed += got;

  // The run the cut makes over whole sectors tells whether each exists whole
  // (and why not, in the report's words), and what the block holds now.
  const std::int32_t whole = (got + sector - 1) / sector * sector;
  RunEnd end;
  if (reader.ReadRun(cut.track, cut.c, cut.h, cut.r, cut.n, block, whole, end) < whole) {
    char reason[256];
    DescribeStop(reader, cut.n, end, sector, reason, sizeof reason);
    Problem("%s: %s", cut.name, reason);
    return;
  }
  const bool changed = std::memcmp(block, bytes, static_cast<std::size_t>(got)) != 0;
  // Where each sector's data lies, found again as the run found it.
  const int index = fileCount;
  std::int32_t track = cut.track, c = cut.c, h = cut.h, r = cut.r;
  for (std::int32_t done = 0; done < got; done += sector) {
    const SectorPlace place = reader.FindSector(track, c, h, r, cut.n);
    patches[patchCount++] = {place.dataOffset, std::min(sector, got - done), index, bytes + done};
    reader.StepRun(track, c, h, r);
  }
  files[fileCount++] = {&cut, got, bytes, changed};
}

// Two files whose sectors share bytes (a damaged track table can point two
// tracks at one place) cannot both be put.
bool PatchesOverlap() {
  std::sort(patches, patches + patchCount,
            [](const Patch& a, const Patch& b) { return a.offset < b.offset; });
  for (int i = 1; i < patchCount; ++i) {
    const Patch& before = patches[i - 1];
    if (before.offset + before.length > patches[i].offset) {
      Problem("%s and %s would both write the bytes at 0x%llX", files[before.file].cut->name,
              files[patches[i].file].cut->name, static_cast<unsigned long long>(patches[i].offset));
      return true;
    }
  }
  return false;
}

// Copies the image to `temporary`, every patch in place.
bool CopyWithPatches(const char* image, const char* target, const FileInfo& imageInfo) {
  if (!input.Open(target)) {
    Problem("cannot read %s: %s", image, std::strerror(errno));
    return false;
  }
  if (!SameFile(input.Info(), imageInfo)) {
    input.Close();
    Problem("%s changed while d88put worked on it; nothing was written", image);
    return false;
  }
  int next = 0;
  for (std::int64_t at = 0; at < imageInfo.size;) {
    const std::int64_t left = imageInfo.size - at;
    const std::int32_t want =
        left < ByteFile::kBufferSize ? static_cast<std::int32_t>(left) : ByteFile::kBufferSize;
    const std::int32_t got = input.Read(copyBuffer, want);
    if (got != want) {
      const int error = errno;
      input.Close();
      Problem("cannot read %s: %s", image,
              error != 0 ? std::strerror(error) : "it changed while d88put worked on it");
      return false;
    }
    // Patches are sorted and apart; one may reach into the next piece.
    for (; next < patchCount && patches[next].offset < at + got; ++next) {
      const Patch& patch = patches[next];
      const std::int64_t from = std::max(patch.offset, at);
      const std::int64_t to = std::min(patch.offset + patch.length, at + got);
      std::memcpy(copyBuffer + (from - at), patch.bytes + (from - patch.offset),
                  static_cast<std::size_t>(to - from));
      if (patch.offset + patch.length > at + got) break;
    }
    if (!temporary.Write(copyBuffer, got)) {
      const int error = errno;
      input.Close();
      Problem("cannot write %s: %s", temporary.Path(), std::strerror(error));
      return false;
    }
    at += got;
  }
  if (!input.Close()) {
    Problem("cannot read %s: %s", image, std::strerror(errno));
    return false;
  }
  return true;
}

// Cuts each put file from the new image: it must give the file's bytes.
bool NewImageGivesBackTheFiles() {
  if (!checker.Open(temporary.Path()) || !checker.SelectImage(0)) {
    Problem("cannot read back %s: %s", temporary.Path(), std::strerror(errno));
    checker.Close();
    return false;
  }
  checker.SetSectorRange(kPlanFirstSector, kPlanLastSector);
  bool same = true;
  for (int i = 0; i < fileCount && same; ++i) {
    const PutFile& file = files[i];
    const PlannedCut& cut = *file.cut;
    same =
        checker.ReadSectors(cut.track, cut.c, cut.h, cut.r, cut.n, block, file.size) == file.size &&
        std::memcmp(block, file.bytes, static_cast<std::size_t>(file.size)) == 0;
    if (!same) Problem("the new image does not give back %s; nothing was written", cut.name);
  }
  if (!checker.Close() && same) {
    Problem("cannot read back %s: %s", temporary.Path(), std::strerror(errno));
    return false;
  }
  return same;
}

// Writes the new image beside the old one, checks it and puts it in the old
// one's place. On any failure before that the temporary file is removed and
// the image is as it was.
bool ReplaceImage(const char* image, const char* target, const FileInfo& imageInfo) {
  if (!temporary.CreateBeside(target, kTemporaryTag)) {
    Problem("cannot create a temporary file beside %s: %s", image, std::strerror(errno));
    return false;
  }
  bool ok = true;
  if (!temporary.SetMode(imageInfo.mode)) {
    Problem("cannot give %s the permissions of %s: %s", temporary.Path(), image,
            std::strerror(errno));
    ok = false;
  }
  ok = ok && CopyWithPatches(image, target, imageInfo);
  if (ok && (!temporary.Sync() || !temporary.Close())) {
    Problem("cannot write %s: %s", temporary.Path(), std::strerror(errno));
    ok = false;
  }
  ok = ok && NewImageGivesBackTheFiles();
  if (ok) {
    // A replacement must not undo what someone else did meanwhile.
    FileInfo now;
    if (!InfoOfPath(target, now) || !SameFile(now, imageInfo) || now.size != imageInfo.size ||
        now.modified != imageInfo.modified) {
      Problem("%s changed while d88put worked on it; nothing was written", image);
      ok = false;
    }
  }
  // Windows replaces no file that is open.
  if (!reader.Close() && ok) {
    Problem("cannot read %s: %s", image, std::strerror(errno));
    ok = false;
  }
  if (ok && !RenameOver(temporary.Path(), target)) {
    Problem("cannot replace %s: %s", image, std::strerror(errno));
    ok = false;
  }
  if (!ok) {
    if (temporary.IsOpen()) temporary.Close();
    if (!RemoveFile(temporary.Path())) {
      Problem("cannot remove %s: %s", temporary.Path(), std::strerror(errno));
    }
  }
  return ok;
}

int PrintPuts(bool replaced, const char* image) {
  for (int i = 0; i < fileCount; ++i) {
    const PutFile& file = files[i];
    std::printf("putting ... %s (", file.cut->name);
    if (file.size < file.cut->length) std::printf("%d of ", static_cast<int>(file.size));
    std::printf("%d bytes, %s)\n", static_cast<int>(file.cut->length),
                file.changed ? "changed" : "unchanged");
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int error = errno;
    Problem("%s %s, but this report cannot be written: %s", image,
            replaced ? "was replaced" : "holds the files", std::strerror(error));
    return kStatusNotWritten;
  }
  return kStatusReplaced;
}

}  // namespace

int D88PutMain(int argc, char* argv[]) {
  const CutPlan plan = BuildCutPlan();
  fileCount = 0;
  patchCount = 0;
  poolUsed = 0;
  problems = 0;
  int answered = 0;
  if (AnswerHelpOrVersion(argc, argv, "d88put", kUsage, kHelp, kStatusNotWritten, answered))
    return answered;
  bool force = false;
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-' && argv[arg][1] != '\0'; ++arg) {
    if (std::strcmp(argv[arg], "--force") == 0) {
      force = true;
    } else if (std::strcmp(argv[arg], "--") == 0) {
      ++arg;
      break;
    } else {
      arg = argc;  // an unknown option
      break;
    }
  }
  if (arg >= argc) {
    std::fputs(kUsage, stderr);
    return kStatusUsage;
  }
  const char* image = argv[arg++];
  const PlannedCut* wanted[kPlannedCuts];
  int wantedCount = 0;
  for (; arg < argc; ++arg) {
    const PlannedCut* cut = FindPlannedCut(plan, argv[arg]);
    if (cut == nullptr) {
      std::fputs("d88put: ", stderr);
      WriteMessage(stderr, argv[arg]);
      std::fputs(" is not one of the nine files (PROG, DRIVER, SUBMUS, MUS00 to MUS05)\n", stderr);
      return kStatusUsage;
    }
    if (std::find(wanted, wanted + wantedCount, cut) == wanted + wantedCount) {
      wanted[wantedCount++] = cut;
    }
  }
  const bool optional = wantedCount == 0;
  if (optional) {
    for (const PlannedCut& cut : plan.cuts) wanted[wantedCount++] = &cut;
  }

  // A symbolic link is followed: the file it names is replaced, in its folder.
  char target[kMaxPathSize];
  if (!ResolvePath(image, target, sizeof target) || !reader.Open(target)) {
    Problem("cannot open %s: %s", image, std::strerror(errno));
    return kStatusNotWritten;
  }
  if (!reader.SelectImage(0)) {
    Problem("%s holds no disk image", image);
    reader.Close();
    return kStatusNotWritten;
  }
  reader.SetSectorRange(kPlanFirstSector, kPlanLastSector);
  const FileInfo imageInfo = reader.GetFileInfo();
  if (!force) {
    if (reader.GetWriteProtect() != 0) {
      Problem("%s is write-protected (0x%02X at 0x1A); --force puts the files all the same", image,
              static_cast<unsigned>(reader.GetWriteProtect()));
    }
    if (imageInfo.readOnly) Problem("%s is read-only; --force puts the files all the same", image);
    if (imageInfo.links > 1) {
      Problem(
          "%s has %u names (hard links), which would keep the old image; --force puts the "
          "files all the same",
          image, static_cast<unsigned>(imageInfo.links));
    }
  }
  for (int i = 0; i < wantedCount; ++i) LoadFile(*wanted[i], optional);
  if (fileCount == 0 && problems == 0) Problem("none of the nine files is in this folder");
  if (problems > 0 || PatchesOverlap()) {
    reader.Close();
    return kStatusNotWritten;
  }

  bool changed = false;
  for (int i = 0; i < fileCount; ++i) changed = changed || files[i].changed;
  if (!changed) {
    // The image holds every file already: it is left alone.
    reader.Close();
    return PrintPuts(false, image);
  }
  if (!ReplaceImage(image, target, imageInfo)) return kStatusNotWritten;
  // The image is replaced; only the folder's record of it may still be in
  // memory alone.
  if (!SyncFolderOf(target)) {
    Problem("%s was replaced, but the change is not confirmed on the disk: %s", image,
            std::strerror(errno));
    PrintPuts(true, image);
    return kStatusNotWritten;
  }
  return PrintPuts(true, image);
}
