#include "tool/d88put/putter.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "diskimage/byte_file.h"
#include "diskimage/d88_reader.h"
#include "diskimage/file_info.h"
#include "fileio/file_lease.h"
#include "fileio/file_path.h"
#include "fileio/file_rights.h"
#include "fileio/folder_lock.h"
#include "fileio/process_signals.h"
#include "fileio/replacement.h"
#include "tool/common/console.h"
#include "tool/common/cut.h"
#include "tool/common/cut_plan.h"
#include "tool/common/replace_report.h"
#include "tool/common/stop_reason.h"
#include "tool/d88put/put_copy.h"
#include "tool/d88put/put_files.h"
#include "tool/d88put/put_log.h"
#include "tool/d88put/put_sharing.h"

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
    "                 the same; for its owner or root, accept a right of it that\n"
    "                 the new image cannot be given\n"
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

constexpr ReplaceWords kPutWords = {"d88put", "d88put worked on it", "nothing was written"};

// The temporary file beside the image is ".IMAGE.d88put-XXXXXX".
constexpr char kTemporaryTag[] = "d88put";

// Too large for the stack.
D88Reader reader;
char fromPaths[kPlannedCuts][kMaxPathSize];  // DIR and a name, for --from
// The image's one descriptor: the reader reads through it, the copy copies
// from it, and the lease is held on it.
ByteFile imageFile;
PutFiles files;
FileLease lease;

// A right of the image the new one cannot be given, or the call that failed
// to give it.
void ReportRights(const Replacement& out, const char* image, PutLog& log) {
  const RightsChange& change = out.Change();
  const char* reason = std::strerror(out.Error());
  using Kind = RightsChange::Kind;
  if (out.FailedStep() == Replacement::Step::kKeep) {
    switch (change.kind) {
      case Kind::kNone:
      case Kind::kOwner:
      case Kind::kGroup:
        log.Problem("cannot give %s the owner and group of %s: %s", out.Path(), image, reason);
        break;
      case Kind::kAttributesRead:
        log.Problem("cannot read the extended attributes of %s: %s", image, reason);
        break;
      case Kind::kAttributeLost:
        if (change.attribute[0] == '\0') {
          log.Problem("cannot read the extended attributes of %s: %s", out.Path(), reason);
        } else {
          log.Problem("cannot give %s the extended attribute %s of %s: %s", out.Path(),
                      change.attribute, image, reason);
        }
        break;
      case Kind::kAttributeAdded:
        log.Problem("cannot remove the extended attribute %s from %s: %s", change.attribute,
                    out.Path(), reason);
        break;
      case Kind::kMode:
        log.Problem("cannot give %s the permissions of %s: %s", out.Path(), image, reason);
        break;
    }
    return;
  }
  switch (change.kind) {
    case Kind::kNone:
    case Kind::kAttributesRead:
      break;
    case Kind::kOwner:
      log.Problem("the new %s would belong to user %u, not %u; --force accepts that", image,
                  static_cast<unsigned>(change.now), static_cast<unsigned>(change.was));
      break;
    case Kind::kGroup:
      log.Problem("the new %s would belong to group %u, not %u; --force accepts that", image,
                  static_cast<unsigned>(change.now), static_cast<unsigned>(change.was));
      break;
    case Kind::kAttributeLost:
      log.Problem("the new %s would lose the extended attribute %s (%s); --force accepts that",
                  image, change.attribute, reason);
      break;
    case Kind::kAttributeAdded:
      log.Problem(
          "the new %s would have the extended attribute %s, which the old one has not (%s); "
          "--force accepts that",
          image, change.attribute, reason);
      break;
    case Kind::kMode:
      log.Problem("the new %s would have the mode %04o, not %04o; --force accepts that", image,
                  static_cast<unsigned>(change.now), static_cast<unsigned>(change.was));
      break;
  }
}

// Writes the new image beside the old one, checks it and puts it in the old
// one's place. On any failure before that the temporary file is removed and
// the image is as it was. `folderOf` names the file whose folder is written.
bool ReplaceImage(const char* image, const char* target, const char* folderOf,
                  const FileInfo& imageInfo, bool force, PutLog& log) {
  // From here on a write past the file size limit fails and is reported,
  // and the new image goes, instead of the run ending with it left behind.
  FailWritesPastSizeLimit();
  Replacement out;
  // The owner or root alone accepts a right the new image cannot be given
  // (anyone else was refused already).
  if (force && OwnerOrRoot(imageInfo)) out.AcceptChangedRights();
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
  const Replacement::Step step = out.FailedStep();
  char message[kReplaceMessageSize];
  if (step == Replacement::Step::kKeep || step == Replacement::Step::kRights) {
    ReportRights(out, image, log);
  } else if (step != Replacement::Step::kWrite &&  // the copy reports its own
             DescribeReplaceStop(step, out.Error(), out.Path(), image, folderOf, kPutWords, message,
                                 sizeof message)) {
    log.Problem("%s", message);
  }
  if (ok && out.OldFileLeft()) {
    log.Problem("%s was replaced, but the old image cannot be removed: it is still %s: %s", image,
                out.Path(), reason);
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

// A new image is made by the user who runs d88put: only the image's owner
// (or root, who can give it back) may put files into it, even with --force,
// and only one who may write it.
void RefuseRightsNotGiven(const char* image, const char* target, const FileInfo& info, bool force,
                          PutLog& log) {
  const bool mayWrite = RightsLetWrite(target);
  if (!OwnerOrRoot(info)) {
    if (!mayWrite) {
      log.Problem(
          "%s is read-only to you (it belongs to user %u, mode %04o); --force is only for its "
          "owner or root",
          image, static_cast<unsigned>(info.owner), static_cast<unsigned>(info.mode));
    } else {
      log.Problem(
          "%s belongs to user %u, and the new image would belong to you (user %u); only its "
          "owner or root can put files into it",
          image, static_cast<unsigned>(info.owner), static_cast<unsigned>(EffectiveUser()));
    }
  } else if (!force && (info.readOnly || !mayWrite)) {
    log.Problem("%s is read-only; --force puts the files all the same", image);
  }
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
  // The image's lease, and the probes of files left beside it, are told of
  // another program's open by a signal this run answers.
  CatchLeaseBreaks();
  // A signal that ends the run leaves no temporary file beside the image.
  RemoveTemporaryOnSignals();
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
  if (imageOption.given != 0 && !ReadNumber(imageOption.value, files.imageIndex)) {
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
  // The folder written is the one of the file a link leads to.
  const char* folderOf = IsSymbolicLink(image) ? target : image;
  FolderLock lock;
  if (!lock.Take(target)) {
    log.Problem("cannot lock the directory of %s: %s", folderOf, std::strerror(lock.Error()));
    return kStatusError;
  }
  // What stopped runs left beside it is named, and what is dead removed
  // (a dry run removes nothing).
  RemoveLeftovers(target, kTemporaryTag, !dryRun, log);
  // Only a regular file is an image: a FIFO or a device would be waited on,
  // or read as something it is not. On Windows no one else may write it
  // from here until just before the replace.
  if (!imageFile.OpenRegular(target, Sharing::kNoWriters)) {
    if (errno == EBUSY || errno == EWOULDBLOCK) {
      // Windows: a share mode that refuses this open; Linux: a lease held
      // by another program, whose break this open began.
      ReportHeldOpen(image, target, log);
    } else if (imageFile.Refused() != FileType::kRegular) {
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
  // An image asked for that the file does not hold is a usage error.
  char missing[64];
  if (imageOption.given != 0 &&
      DescribeMissingImage(reader, files.imageIndex, missing, sizeof missing)) {
    log.Problem("%s %s", image, missing);
    CloseImage(image, log);
    return kStatusUsage;
  }
  // A text file, or a file name given for the image, is no disk: that is the
  // one thing to say of it.
  char noDisk[128];
  if (NotADiskImage(reader, files.imageIndex, noDisk, sizeof noDisk)) {
    log.Problem("%s: %s", image, noDisk);
    CloseImage(image, log);
    return kStatusError;
  }
  if (!reader.SelectImage(files.imageIndex)) {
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
    if (imageInfo.links > 1) {
      log.Problem(
          "%s has %u names (hard links), which would keep the old image; --force puts the "
          "files all the same",
          image, static_cast<unsigned>(imageInfo.links));
    }
  }
  RefuseRightsNotGiven(image, target, imageInfo, force, log);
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
    CloseImage(image, log);
    return kStatusError;
  }
  if (dryRun || !files.AnyChanged()) {
    // The image holds every file already, or is only asked about: it is
    // left alone.
    if (!CloseImage(image, log)) return kStatusError;
    return PrintPuts(dryRun ? Outcome::kWouldPut : Outcome::kHeld, image, log);
  }
  if (!ReplaceImage(image, target, folderOf, imageInfo, force, log)) {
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
    PrintPuts(Outcome::kReplaced, image, log);
    return kStatusError;
  }
  const int reported = PrintPuts(Outcome::kReplaced, image, log);
  // An old image left under the temporary name has been said.
  return alone && log.Problems() == 0 ? reported : kStatusError;
}
