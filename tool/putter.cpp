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
#include "tool/put_sharing.h"
#include "tool/stop_reason.h"

namespace {

constexpr int kStatusReplaced = 0;
constexpr int kStatusError = 1;  // the message says whether the image was replaced
constexpr int kStatusUsage = 2;

constexpr char kUsage[] = "Usage: d88put [--force] IMAGE [NAME...]\n";
// %s: the nine names.
constexpr char kHelpFormat[] =
    "Writes the files NAME (%s; with no NAME,\n"
    "each of them in this folder) into the sectors of the D88 image IMAGE that\n"
    "d88cut cuts them from, all or nothing: the image is replaced by a checked copy.\n"
    "\n"
    "  --force    write a write-protected, read-only or hard-linked image all the\n"
    "             same\n"
    "  --         end the options, for an IMAGE whose name starts with -\n"
    "  --help     show this help\n"
    "  --version  show the version\n"
    "\n"
    "Exit status: 0 the image holds the files, 1 an error (the message says\n"
    "whether the image was replaced), 2 a usage error.\n";

// The temporary file beside the image is ".IMAGE.d88put-XXXXXX".
constexpr char kTemporaryTag[] = "d88put";

// Too large for the stack.
D88Reader reader;
// The image's one descriptor: the reader reads through it, the copy copies
// from it, and the lease is held on it.
ByteFile imageFile;
PutFiles files;
FileLease lease;

// Writes the new image beside the old one, checks it and puts it in the old
// one's place. On any failure before that the temporary file is removed and
// the image is as it was.
bool ReplaceImage(const char* image, const char* target, const FileInfo& imageInfo, PutLog& log) {
  Replacement out;
  bool ok = out.Begin(target, imageInfo, kTemporaryTag) &&
            WritePatchedCopy(image, imageFile, imageInfo, files, out, log) && out.Finish() &&
            NewImageGivesBackTheFiles(out.Path(), files, log);
  reader.Close();
#ifdef _WIN32
  // Windows replaces no file that is open.
  if (!imageFile.Close() && ok) {
    log.Problem("cannot read %s: %s", image, std::strerror(imageFile.Error()));
    ok = false;
  }
#endif
  // The files put are the files as they were read, and no other program
  // opened the image to write it meanwhile.
  ok = ok && files.NoneTouched(log) && NoWriterMeanwhile(image, lease, log) && out.Commit();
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

// Closes the image's descriptor, which lets go of the lease; false, said,
// when the system reports a failed read there.
bool CloseImage(const char* image, PutLog& log) {
  lease.Release();
  reader.Close();
  if (imageFile.Close()) return true;
  log.Problem("cannot read %s: %s", image, std::strerror(imageFile.Error()));
  return false;
}

int PrintPuts(bool replaced, const char* image, PutLog& log) {
  for (int i = 0; i < files.fileCount; ++i) {
    const PutFile& file = files.files[i];
    if (file.placed == 0) {
      std::printf("skipping ... %s (all zeros, and its cut takes nothing)\n", file.cut->name);
      continue;
    }
    std::printf("putting ... %s (", file.cut->name);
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
                replaced ? "was replaced" : "holds the files", std::strerror(error));
    return kStatusError;
  }
  return kStatusReplaced;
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
  Option forced = {"--force", 0};
  int operands = 0;
  int status = kStatusReplaced;
  if (!ReadCommandLine(argc, argv, program, &forced, 1, operands, status)) return status;
  if (operands == 0) return UsageError(program);
  const bool force = forced.given != 0;
  const char* image = argv[1];
  const PlannedCut* wanted[kPlannedCuts];
  int wantedCount = 0;
  for (int arg = 2; arg <= operands; ++arg) {
    const PlannedCut* cut = FindPlannedCut(plan, argv[arg]);
    if (cut == nullptr) {
      std::fputs("d88put: ", stderr);
      WriteMessage(stderr, argv[arg]);
      std::fprintf(stderr, " is not one of the nine files (%s)\n", PlanNames(plan));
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
  // What stopped runs left beside it is named, and what is dead removed.
  RemoveLeftovers(target, kTemporaryTag, log);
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
  // Nobody else may have it open; --force does not change that.
  if (!KeepOthersOut(image, imageFile, lease, log)) {
    imageFile.Close();
    return kStatusError;
  }
  if (!reader.Open(imageFile)) {
    log.Problem("cannot open %s: %s", image, std::strerror(errno));
    CloseImage(image, log);
    return kStatusError;
  }
  if (reader.GetFileError() != 0) {
    // An image that cannot be read is no image that is missing.
    log.Problem("cannot read %s: %s", image, std::strerror(reader.GetFileError()));
    CloseImage(image, log);
    return kStatusError;
  }
  // A text file, or a file name given for the image, is no disk: that is the
  // one thing to say of it.
  char noDisk[128];
  if (NotADiskImage(reader, noDisk, sizeof noDisk)) {
    log.Problem("%s: %s", image, noDisk);
    CloseImage(image, log);
    return kStatusError;
  }
  if (!reader.SelectImage(0)) {
    if (reader.GetFileError() != 0) {
      log.Problem("cannot read %s: %s", image, std::strerror(reader.GetFileError()));
    } else {
      log.Problem("%s holds no disk image", image);
    }
    CloseImage(image, log);
    return kStatusError;
  }
  const FileInfo imageInfo = reader.GetFileInfo();
  if (!force) {
    if (reader.GetWriteProtect() != 0) {
      log.Problem("%s is write-protected (0x%02X at 0x1A); --force puts the files all the same",
                  image, static_cast<unsigned>(reader.GetWriteProtect()));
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
  for (int i = 0; i < wantedCount; ++i) files.Load(reader, image, *wanted[i], optional, log);
  if (files.fileCount == 0 && log.Problems() == imageProblems) {
    log.Problem("none of the nine files is in this folder");
  }
  if (log.Problems() > 0 || !files.Agree(log)) {
    CloseImage(image, log);
    return kStatusError;
  }
  if (!files.AnyChanged()) {
    // The image holds every file already: it is left alone.
    if (!CloseImage(image, log)) return kStatusError;
    return PrintPuts(false, image, log);
  }
  if (!ReplaceImage(image, target, imageInfo, log)) {
    CloseImage(image, log);
    return kStatusError;
  }
  // Given up at once, for an opener that waits on it.
  bool alone = NoWriterTooLate(image, lease, log);
  reader.Close();
  if (!imageFile.Close()) {  // the old image, which the new one replaced
    log.Problem("%s was replaced, but the old image cannot be closed: %s", image,
                std::strerror(imageFile.Error()));
    alone = false;
  }
  // The image is replaced; only the folder's record of it may still be in
  // memory alone. The next run waits until it is on the disk.
  if (!lock.SyncAndRelease()) {
    log.Problem("%s was replaced, but the change is not confirmed on the disk: %s", image,
                std::strerror(lock.Error()));
    PrintPuts(true, image, log);
    return kStatusError;
  }
  const int reported = PrintPuts(true, image, log);
  return alone ? reported : kStatusError;
}
