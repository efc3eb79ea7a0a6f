#include "tool/putter.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "diskimage/byte_file.h"
#include "diskimage/d88_reader.h"
#include "diskimage/file_info.h"
#include "diskimage/output_file.h"
#include "tool/console.h"
#include "tool/cut.h"
#include "tool/cut_plan.h"
#include "tool/put_copy.h"
#include "tool/put_files.h"
#include "tool/put_log.h"
#include "tool/stop_reason.h"

namespace {

constexpr int kStatusReplaced = 0;
constexpr int kStatusError = 1;  // the message says whether the image was replaced
constexpr int kStatusUsage = 2;

constexpr char kUsage[] =
    "Usage: d88put [--force] [--dry-run] [--image N] [--from DIR] IMAGE [NAME...]\n";
// %s: the nine names.
constexpr char kHelpFormat[] =
    "Writes the files NAME (%s, or a path\n"
    "whose last part is one of them; with no NAME, each of them in this folder)\n"
    "into the sectors of the D88 image IMAGE that d88cut cuts them from, all or\n"
    "nothing: the image is replaced by a checked copy.\n"
    "\n"
    "  --force        write a write-protected, read-only or hard-linked image all\n"
    "                 the same\n"
    "  -n, --dry-run  make every check, say what would be put, write nothing\n"
    "  --image N      put into image N of the file (from 0, as d88list numbers\n"
    "                 them) instead of the first\n"
    "  --from DIR     read the bare NAMEs, and with no NAME the nine files, in DIR\n"
    "  --             end the options, for an IMAGE whose name starts with -\n"
    "  --help         show this help\n"
    "  --version      show the version\n"
    "\n"
    "Exit status: 0 the image holds the files (with --dry-run: they would be put),\n"
    "1 an error (the message says whether the image was replaced), 2 a usage\n"
    "error.\n";

// The temporary file beside the image is ".IMAGE.d88put-XXXXXX".
constexpr char kTemporaryTag[] = "d88put";

// Too large for the stack.
D88Reader reader;
char fromPaths[kPlannedCuts][kMaxPathSize];  // DIR and a name, for --from
ByteFile imageFile;  // the image opened first without waiting, to see what it is
PutFiles files;

// Writes the new image beside the old one, checks it and puts it in the old
// one's place. On any failure before that the temporary file is removed and
// the image is as it was.
bool ReplaceImage(const char* image, const char* target, const FileInfo& imageInfo, PutLog& log) {
  Replacement out;
  bool ok = out.Begin(target, imageInfo, kTemporaryTag) &&
            WritePatchedCopy(image, target, imageInfo, files, out, log) && out.Finish() &&
            NewImageGivesBackTheFiles(out.Path(), files, log);
  // Windows replaces no file that is open.
  if (!reader.Close() && ok) {
    log.Problem("cannot read %s: %s", image, std::strerror(reader.GetFileError()));
    ok = false;
  }
  // The files put are the files as they were read.
  ok = ok && files.NoneTouched(log) && out.Commit();
  const char* reason = std::strerror(out.Error());
  switch (out.FailedStep()) {
    case Replacement::Step::kCreate:
      log.Problem("cannot create a temporary file beside %s: %s", image, reason);
      break;
    case Replacement::Step::kMode:
      log.Problem("cannot give %s the permissions of %s: %s", out.Path(), image, reason);
      break;
    case Replacement::Step::kWrite:  // reported by the copy
    case Replacement::Step::kNone:
    case Replacement::Step::kRemove:
      break;
    case Replacement::Step::kFinish:
      log.Problem("cannot write %s: %s", out.Path(), reason);
      break;
    case Replacement::Step::kCheck:
      log.Problem("cannot check that %s is unchanged: %s; nothing was written", image, reason);
      break;
    case Replacement::Step::kChanged:
      log.Problem("%s changed while d88put worked on it; nothing was written", image);
      break;
    case Replacement::Step::kRename:
      log.Problem("cannot replace %s: %s", image, reason);
      break;
  }
  if (!ok && !out.Abandon()) {
    log.Problem("cannot remove %s: %s", out.Path(), std::strerror(out.Error()));
  }
  return ok;
}

// How a run that reports its files ends.
enum class Outcome { kReplaced, kHeld, kWouldPut };

int PrintPuts(Outcome outcome, const char* image, PutLog& log) {
  for (int i = 0; i < files.fileCount; ++i) {
    const PutFile& file = files.files[i];
    if (file.placed == 0) {
      std::fputs("skipping ... ", stdout);
      WriteMessage(stdout, file.path);
      std::fputs(" (all zeros, and its cut takes nothing)\n", stdout);
      continue;
    }
    std::fputs(outcome == Outcome::kWouldPut ? "would put ... " : "putting ... ", stdout);
    WriteMessage(stdout, file.path);
    std::fputs(" (", stdout);
    if (file.size < file.cut->length) std::printf("%d of ", static_cast<int>(file.size));
    std::printf("%d bytes, ", static_cast<int>(file.cut->length));
    if (file.placed < file.size) {
      std::printf("%d of them into the image, ", static_cast<int>(file.placed));
    }
    std::printf("%s)\n", file.changed ? "changed" : "unchanged");
  }
  // A reader that took what it wanted and went is no failure.
  if (FinishOutput() == OutputEnd::kFailed) {
    const int error = errno;
    log.Problem("%s %s, but this report cannot be written: %s", image,
                outcome == Outcome::kReplaced ? "was replaced"
                : outcome == Outcome::kHeld   ? "holds the files"
                                              : "was left alone",
                std::strerror(error));
    return kStatusError;
  }
  return kStatusReplaced;
}

// The last part of `path`: what follows its last separator.
const char* LastPart(const char* path) {
  const char* last = path;
  for (const char* at = path; *at != '\0'; ++at) {
#ifdef _WIN32
    if (*at == '\\') last = at + 1;
#endif
    if (*at == '/') last = at + 1;
  }
  return last;
}

// Where the file for `cut`, named `name` on the command line (or not named,
// when `name` is null), is read: a path as given; a bare name in `from` when
// it is given (joined in `room`, kMaxPathSize bytes), else in the current
// folder. Null when the joined path is too long.
const char* FilePath(const PlannedCut& cut, const char* name, const char* from, char* room) {
  if (name != nullptr && (LastPart(name) != name || from == nullptr)) return name;
  if (from == nullptr) return cut.name;
  const std::size_t length = std::strlen(from);
#ifdef _WIN32
  const bool ends = length > 0 && (from[length - 1] == '/' || from[length - 1] == '\\');
  const char* separator = ends ? "" : "\\";
#else
  const char* separator = length > 0 && from[length - 1] == '/' ? "" : "/";
#endif
  const int written = std::snprintf(room, kMaxPathSize, "%s%s%s", from, separator, cut.name);
  return written > 0 && static_cast<std::size_t>(written) < kMaxPathSize ? room : nullptr;
}

}  // namespace

int D88PutMain(int argc, char* argv[]) {
#ifndef _WIN32
  // A reader of the report that goes away, or a closed standard error, must
  // not end a run half-way through replacing the image: writes there fail
  // with EPIPE instead, and the run finishes or cleans up.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  const CutPlan plan = BuildCutPlan();
  files.Clear();
  PutLog log;
  char help[sizeof kHelpFormat + 64];
  std::snprintf(help, sizeof help, kHelpFormat, PlanNames(plan));
  const Program program = {"d88put", kUsage, help, kStatusUsage, kStatusError};
  Option options[] = {
      {"--force", 0}, {"--dry-run", 0}, {"-n", 0}, {"--image", 0, true}, {"--from", 0, true}};
  const Option& forced = options[0];
  const Option& imageOption = options[3];
  int operands = 0;
  int status = kStatusReplaced;
  if (!ReadCommandLine(argc, argv, program, options, sizeof options / sizeof *options, operands,
                       status)) {
    return status;
  }
  if (operands == 0) return UsageError(program);
  const bool force = forced.given != 0;
  const bool dryRun = options[1].given != 0 || options[2].given != 0;
  const char* from = options[4].value;  // null: the current folder
  if (imageOption.given != 0 && !ReadCount(imageOption.value, files.imageIndex)) {
    std::fputs("d88put: --image takes an image's number, from 0, not '", stderr);
    WriteMessage(stderr, imageOption.value);
    std::fputs("'\n", stderr);
    return kStatusUsage;
  }
  const char* image = argv[1];
  const PlannedCut* wanted[kPlannedCuts];
  const char* named[kPlannedCuts];  // the argument that names each, or null
  int wantedCount = 0;
  for (int arg = 2; arg <= operands; ++arg) {
    const PlannedCut* cut = FindPlannedCut(plan, LastPart(argv[arg]));
    if (cut == nullptr) {
      std::fputs("d88put: ", stderr);
      WriteMessage(stderr, argv[arg]);
      std::fprintf(stderr, " is not one of the nine files (%s)\n", PlanNames(plan));
      return kStatusUsage;
    }
    const int known = static_cast<int>(std::find(wanted, wanted + wantedCount, cut) - wanted);
    if (known == wantedCount) {
      wanted[wantedCount] = cut;
      named[wantedCount++] = argv[arg];
    } else if (std::strcmp(named[known], argv[arg]) != 0) {
      // Which of the two was meant cannot be told.
      std::fputs("d88put: ", stderr);
      WriteMessage(stderr, named[known]);
      std::fputs(" and ", stderr);
      WriteMessage(stderr, argv[arg]);
      std::fprintf(stderr, " are two files for %s; name one\n", cut->name);
      return kStatusUsage;
    }
  }
  const bool optional = wantedCount == 0;
  if (optional) {
    for (const PlannedCut& cut : plan.cuts) {
      wanted[wantedCount] = &cut;
      named[wantedCount++] = nullptr;
    }
  }
  const char* paths[kPlannedCuts];
  for (int i = 0; i < wantedCount; ++i) {
    paths[i] = FilePath(*wanted[i], named[i], from, fromPaths[i]);
    if (paths[i] == nullptr) {
      std::fputs("d88put: ", stderr);
      WriteMessage(stderr, from);
      std::fprintf(stderr, ": %s\n", std::strerror(ENAMETOOLONG));
      return kStatusError;
    }
  }

  // A symbolic link is followed: the file it names is replaced, in its folder.
  char target[kMaxPathSize];
  if (!ResolvePath(image, target, sizeof target)) {
    log.Problem("cannot open %s: %s", image, std::strerror(errno));
    return kStatusError;
  }
  // Runs on one image take turns, from before it is read until its
  // replacement is on the disk.
  FolderLock lock;
  if (!lock.Take(target)) {
    log.Problem("cannot lock the directory of %s: %s", image, std::strerror(lock.Error()));
    return kStatusError;
  }
  // Only a regular file is an image: a FIFO or a device would be waited on,
  // or read as something it is not.
  if (!imageFile.OpenRegular(target)) {
    if (imageFile.Refused() != FileType::kRegular) {
      log.Problem("%s is not a regular file (%s)", image, FileTypeName(imageFile.Refused()));
    } else {
      log.Problem("cannot open %s: %s", image, std::strerror(errno));
    }
    return kStatusError;
  }
  if (!reader.Open(target)) {
    log.Problem("cannot open %s: %s", image, std::strerror(errno));
    imageFile.Close();
    return kStatusError;
  }
  // The name must still lead to the file just looked at.
  const bool same = SameFile(imageFile.Info(), reader.GetFileInfo());
  if (!imageFile.Close() && same) {
    log.Problem("cannot read %s: %s", image, std::strerror(imageFile.Error()));
    reader.Close();
    return kStatusError;
  }
  if (!same) {
    log.Problem("%s changed while d88put worked on it; nothing was written", image);
    reader.Close();
    return kStatusError;
  }
  if (reader.GetFileError() != 0) {
    // An image that cannot be read is no image that is missing.
    log.Problem("cannot read %s: %s", image, std::strerror(reader.GetFileError()));
    reader.Close();
    return kStatusError;
  }
  // An image asked for that the file does not hold is a usage error.
  const std::int32_t imageCount = reader.GetImageCount();
  if (imageOption.given != 0 && files.imageIndex >= imageCount) {
    if (imageCount == 0) {
      log.Problem("%s holds no disk image", image);
    } else {
      log.Problem("%s has only %d %s", image, static_cast<int>(imageCount),
                  imageCount == 1 ? "image" : "images");
    }
    reader.Close();
    return kStatusUsage;
  }
  // A text file, or a file name given for the image, is no disk: that is the
  // one thing to say of it.
  char noDisk[128];
  if (NotADiskImage(reader, noDisk, sizeof noDisk)) {
    log.Problem("%s: %s", image, noDisk);
    reader.Close();
    return kStatusError;
  }
  if (!reader.SelectImage(files.imageIndex)) {
    if (reader.GetFileError() != 0) {
      log.Problem("cannot read %s: %s", image, std::strerror(reader.GetFileError()));
    } else {
      log.Problem("%s holds no disk image", image);
    }
    reader.Close();
    return kStatusError;
  }
  const FileInfo imageInfo = reader.GetFileInfo();
  if (!force) {
    if (reader.GetWriteProtect() != 0 && files.imageIndex == 0) {
      log.Problem("%s is write-protected (0x%02X at 0x1A); --force puts the files all the same",
                  image, static_cast<unsigned>(reader.GetWriteProtect()));
    } else if (reader.GetWriteProtect() != 0) {
      log.Problem(
          "image %d of %s is write-protected (0x%02X at 0x%llX); --force puts the files all the "
          "same",
          static_cast<int>(files.imageIndex), image,
          static_cast<unsigned>(reader.GetWriteProtect()),
          static_cast<unsigned long long>(reader.GetImageOffset(files.imageIndex) +
                                          kHeaderWriteProtectOffset));
    }
    if (imageInfo.readOnly)
      log.Problem("%s is read-only; --force puts the files all the same", image);
    if (imageInfo.links > 1) {
      log.Problem(
          "%s has %u names (hard links), which would keep the old image; --force puts the "
          "files all the same",
          image, static_cast<unsigned>(imageInfo.links));
    }
  }
  // No file at all is a problem of its own, whatever the image's are; files
  // that could not be loaded have said so already.
  const int imageProblems = log.Problems();
  for (int i = 0; i < wantedCount; ++i) {
    files.Load(reader, image, *wanted[i], paths[i], optional, log);
  }
  if (files.fileCount == 0 && log.Problems() == imageProblems) {
    if (from == nullptr) {
      log.Problem("none of the nine files is in this folder");
    } else {
      log.Problem("none of the nine files is in %s", from);
    }
  }
  if (log.Problems() > 0 || !files.Agree(log)) {
    reader.Close();
    return kStatusError;
  }
  if (dryRun || !files.AnyChanged()) {
    // The image holds every file already, or is only asked about: it is
    // left alone.
    reader.Close();
    return PrintPuts(dryRun ? Outcome::kWouldPut : Outcome::kHeld, image, log);
  }
  if (!ReplaceImage(image, target, imageInfo, log)) return kStatusError;
  // The image is replaced; only the folder's record of it may still be in
  // memory alone. The next run waits until it is on the disk.
  if (!lock.SyncAndRelease()) {
    log.Problem("%s was replaced, but the change is not confirmed on the disk: %s", image,
                std::strerror(lock.Error()));
    PrintPuts(Outcome::kReplaced, image, log);
    return kStatusError;
  }
  return PrintPuts(Outcome::kReplaced, image, log);
}
