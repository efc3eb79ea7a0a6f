#include "tool/d88put/putter.h"

#include <algorithm>
#include <cerrno>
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
#include "fileio/folder_room.h"
#include "fileio/process_signals.h"
#include "fileio/replacement.h"
#include "tool/common/console.h"
#include "tool/common/cut.h"
#include "tool/common/cut_plan.h"
#include "tool/common/image_open.h"
#include "tool/common/replace_report.h"
#include "tool/common/stop_reason.h"
#include "tool/d88put/put_copy.h"
#include "tool/d88put/put_files.h"
#include "tool/d88put/put_json.h"
#include "tool/d88put/put_log.h"
#include "tool/d88put/put_problems.h"
#include "tool/d88put/put_sharing.h"

namespace {

constexpr int kStatusReplaced = 0;
constexpr int kStatusError = 1;  // the message says whether the image was replaced
constexpr int kStatusUsage = 2;

constexpr char kUsage[] =
    TrLater("Usage: d88put [--force] [--dry-run] [--image N] [--from DIR] IMAGE [NAME...]\n");
// TRANSLATORS: %s is the nine names, "PROG, MUS00, ...".
constexpr char kHelpFormat[] = TrLater(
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
    "  --json         write the outcome as one JSON document instead of the report\n"
    "  --             end the options, for an IMAGE whose name starts with -\n"
    "  -h, --help     show this help\n"
    "  --version      show the version\n"
    "\n"
    "Exit status: 0 the image holds the files (with --dry-run: they would be put),\n"
    "1 an error (the message says whether the image was replaced), 2 a usage\n"
    "error.\n");

constexpr ReplaceWords kPutWords = {
    TrLater("cannot write the new image: %s; %s is unchanged"),
    TrLater("cannot check that %s is unchanged: %s; nothing was written"),
    TrLater("%s changed while d88put worked on it; nothing was written"),
    TrLater("%s changed while d88put worked on it, and the file found in its place cannot be put "
            "back: it is %s now; move it back before d88put runs again: %s")};

// The temporary file beside the image is ".IMAGE.d88put-XXXXXX".
constexpr char kTemporaryTag[] = "d88put";

// How a run that reports its files ends.
enum class Outcome { kReplaced, kHeld, kWouldPut };

// What a run keeps that is too large for the stack: one of it serves every
// run, and each run starts it afresh.
struct PutStore {
  D88Reader reader;
  // The image's one descriptor: the reader reads through it, the copy copies
  // from it, and the lease is held on it.
  ByteFile imageFile;
  FileLease lease;
  PutFiles files;
  CopyRoom copy;
  char fromPaths[kPlannedCuts][kMaxPathSize];  // DIR and a name, for --from
  PutLog log;
};
PutStore store;

// One run of d88put: what its command line asks, the image it works on and
// how it ended, handed from stage to stage.
struct PutRun {
  PutRun(PutStore& room, int count, char** words)
      : reader(room.reader),
        imageFile(room.imageFile),
        lease(room.lease),
        files(room.files),
        copy(room.copy),
        fromPaths(room.fromPaths),
        log(room.log),
        argc(count),
        argv(words) {
    // Nothing of an earlier run is read, held or put.
    reader.Close();
    imageFile.Close();
    files.Clear();
    log.Clear();
  }

  D88Reader& reader;
  ByteFile& imageFile;
  FileLease& lease;
  PutFiles& files;
  CopyRoom& copy;
  char (&fromPaths)[kPlannedCuts][kMaxPathSize];
  PutLog& log;

  int argc;
  char** argv;
  const CutPlan plan = BuildCutPlan();

  // What the command line asks.
  bool force = false;
  bool dryRun = false;
  bool json = false;            // --json: the document instead of the report
  bool imageGiven = false;      // --image N: files.imageIndex is N
  const char* from = nullptr;   // --from DIR; null: the current folder
  const char* image = nullptr;  // IMAGE, as the messages name it
  bool optional = false;        // no NAME: a file that is not there is passed over
  int wantedCount = 0;
  const PlannedCut* wanted[kPlannedCuts];
  const char* paths[kPlannedCuts];  // where each wanted file is read

  // The image.
  char target[kMaxPathSize];       // its file: a symbolic link is followed
  const char* folderOf = nullptr;  // the file whose folder is written
  FolderLock lock;
  FileInfo imageInfo;

  // How it ended.
  Outcome outcome = Outcome::kHeld;
  bool alone = true;  // no other program opened the image too late to refuse
};

// How a run goes on after a stage: on to the next one, or to its end with
// `status`.
struct Next {
  bool goOn;
  int status;
};
constexpr Next kGoOn = {true, kStatusReplaced};
constexpr Next Stop(int status) { return {false, status}; }

// A call that failed to give the new image a right of the old one; the
// image is as it was.
void ReportRightNotKept(const Replacement& out, const char* image, PutLog& log) {
  const RightsChange& change = out.Change();
  const char* reason = SystemReason(out.Error());
  using Kind = RightsChange::Kind;
  switch (change.kind) {
    case Kind::kNone:
    case Kind::kOwner:
    case Kind::kGroup:
      log.Problem(kOwnerNotGiven,
                  TrLater("cannot give %s the owner and group of %s: %s; %s is unchanged"),
                  out.Path(), image, reason, image);
      break;
    case Kind::kAttributesRead:
      log.Problem(kAttributesUnread,
                  TrLater("cannot read the extended attributes of %s: %s; %s is unchanged"), image,
                  reason, image);
      break;
    case Kind::kAttributeLost:
      if (change.attribute[0] == '\0') {
        log.Problem(kAttributesUnread,
                    TrLater("cannot read the extended attributes of %s: %s; %s is unchanged"),
                    out.Path(), reason, image);
      } else {
        log.Problem(kAttributeNotGiven,
                    TrLater("cannot give %s the extended attribute %s of %s: %s; %s is unchanged"),
                    out.Path(), change.attribute, image, reason, image);
      }
      break;
    case Kind::kAttributeAdded:
      log.Problem(kAttributeNotRemoved,
                  TrLater("cannot remove the extended attribute %s from %s: %s; %s is unchanged"),
                  change.attribute, out.Path(), reason, image);
      break;
    case Kind::kMode:
      log.Problem(kModeNotGiven,
                  TrLater("cannot give %s the permissions of %s: %s; %s is unchanged"), out.Path(),
                  image, reason, image);
      break;
  }
}

// A right of the image the new one cannot be given, or the call that failed
// to give it.
void ReportRights(const Replacement& out, const char* image, PutLog& log) {
  if (out.FailedStep() == Replacement::Step::kKeep) {
    ReportRightNotKept(out, image, log);
    return;
  }
  const RightsChange& change = out.Change();
  const char* reason = SystemReason(out.Error());
  using Kind = RightsChange::Kind;
  switch (change.kind) {
    case Kind::kNone:
    case Kind::kAttributesRead:
      break;
    case Kind::kOwner:
      log.Problem(kOwnerWouldChange,
                  TrLater("the new %s would belong to user %u, not %u; --force accepts that"),
                  image, static_cast<unsigned>(change.now), static_cast<unsigned>(change.was));
      break;
    case Kind::kGroup:
      log.Problem(kGroupWouldChange,
                  TrLater("the new %s would belong to group %u, not %u; --force accepts that"),
                  image, static_cast<unsigned>(change.now), static_cast<unsigned>(change.was));
      break;
    case Kind::kAttributeLost:
      log.Problem(
          kAttributeWouldGo,
          TrLater("the new %s would lose the extended attribute %s (%s); --force accepts that"),
          image, change.attribute, reason);
      break;
    case Kind::kAttributeAdded:
      log.Problem(
          kAttributeWouldCome,
          TrLater(
              "the new %s would have the extended attribute %s, which the old one has not (%s); "
              "--force accepts that"),
          image, change.attribute, reason);
      break;
    case Kind::kMode:
      log.Problem(kModeWouldChange,
                  TrLater("the new %s would have the mode %04o, not %04o; --force accepts that"),
                  image, static_cast<unsigned>(change.now), static_cast<unsigned>(change.was));
      break;
  }
}

// The step of a replace that stopped, as --json names it.
const char* StepName(Replacement::Step step) {
  using Step = Replacement::Step;
  switch (step) {
    case Step::kNone:
      return "none";
    case Step::kCreate:
      return "create";
    case Step::kMode:
      return "mode";
    case Step::kWrite:
      return "write";
    case Step::kKeep:
      return "keep";
    case Step::kRights:
      return "rights";
    case Step::kFinish:
      return "finish";
    case Step::kCheck:
      return "check";
    case Step::kChanged:
      return "changed";
    case Step::kRename:
      return "rename";
    case Step::kSwapBack:
      return "swap_back";
    case Step::kRemove:
      return "remove";
  }
  return "none";
}

// The line that ends a refused run, after the lines that say why.
void SayNothingWritten(const char* image, PutLog& log) {
  log.Note(TrLater("nothing was written; %s is unchanged"), image);
}

// Writes the new image beside the old one, checks it and puts it in the old
// one's place. On any failure before that the temporary file is removed and
// the image is as it was.
bool ReplaceImage(PutRun& run) {
  const char* image = run.image;
  PutLog& log = run.log;
  // From here on a write past the file size limit fails and is reported,
  // and the new image goes, instead of the run ending with it left behind.
  FailWritesPastSizeLimit();
  Replacement out;
  // The owner or root alone accepts a right the new image cannot be given
  // (anyone else was refused already).
  if (run.force && OwnerOrRoot(run.imageInfo)) out.AcceptChangedRights();
  bool ok = out.Begin(run.target, run.imageInfo, kTemporaryTag) &&
            WritePatchedCopy(image, run.imageFile, run.imageInfo, run.files, run.copy, out, log) &&
            out.Finish() && NewImageGivesBackTheFiles(out.Path(), image, run.files, run.copy, log);
  run.reader.Close();
#ifdef _WIN32
  // Windows replaces no file that is open.
  if (!run.imageFile.Close() && ok) {
    log.Problem(kCannotRead, TrLater("cannot read %s: %s; %s is unchanged"), image,
                SystemReason(run.imageFile.Error()), image);
    ok = false;
  }
#endif
  // The files put are the files as they were read, and no other program
  // opened the image to write it meanwhile.
  ok = ok && run.files.NoneTouched(log) && NoWriterMeanwhile(image, run.lease, log) && out.Commit();
  const char* reason = SystemReason(out.Error());
  const Replacement::Step step = out.FailedStep();
  char message[kReplaceMessageSize];
  if (step == Replacement::Step::kKeep || step == Replacement::Step::kRights) {
    ReportRights(out, image, log);
    // A right the new image would not have refuses the run as a file does.
    if (step == Replacement::Step::kRights) SayNothingWritten(image, log);
  } else if (DescribeReplaceStop(step, out.Error(), out.Path(), image, run.folderOf, kPutWords,
                                 message, sizeof message)) {
    // The step's line, with the step, the image and the reason as values
    // (written by no conversion: they are in the line already).
    log.Problem(kReplaceStopped, "%s%.0s%.0s%.0s", message, StepName(step), image,
                SystemReason(out.Error() != 0 ? out.Error() : EIO));
  }
  if (ok && out.OldFileLeft()) {
    log.Problem(kOldImageLeft,
                TrLater("%s was replaced, but the old image cannot be removed: it is still %s: %s"),
                image, out.Path(), reason);
  }
  if (!ok && !out.Abandon()) {
    log.Problem(kCannotRemove, TrLater("cannot remove %s: %s"), out.Path(),
                SystemReason(out.Error()));
  }
  return ok;
}

// Closes the image's descriptor, which lets go of the lease; false, said,
// when the system reports a failed read there.
bool CloseImage(PutRun& run) {
  run.lease.Release();
  run.reader.Close();
  if (run.imageFile.Close()) return true;
  run.log.Problem(kCannotRead, TrLater("cannot read %s: %s"), run.image,
                  SystemReason(run.imageFile.Error()));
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
          kReadOnlyToYou,
          TrLater(
              "%s is read-only to you (it belongs to user %u, mode %04o); --force is only for its "
              "owner or root"),
          image, static_cast<unsigned>(info.owner), static_cast<unsigned>(info.mode));
    } else {
      log.Problem(
          kOwnedByAnother,
          TrLater(
              "%s belongs to user %u, and the new image would belong to you (user %u); only its "
              "owner or root can put files into it"),
          image, static_cast<unsigned>(info.owner), static_cast<unsigned>(EffectiveUser()));
    }
  } else if (!force && (info.readOnly || !mayWrite)) {
    log.Problem(kReadOnly, TrLater("%s is read-only; --force puts the files all the same"), image);
  }
}

// The report's words for what `file` changes: "unchanged", or "6 bytes in
// 1 sector changed".
void DescribeChange(const PutFile& file, char* out, std::size_t size) {
  if (!file.changed) {
    FormatInto(out, size, "%s", Tr("unchanged"));
    return;
  }
  const int sectors = static_cast<int>(file.changedSectors);
  const int bytes = static_cast<int>(file.changedBytes);
  char where[64];
  // TRANSLATORS: the sectors in which bytes of a file change, for "%d bytes
  // in %s changed".
  FormatInto(where, sizeof where, TrPlural("%d sector", "%d sectors", sectors), sectors);
  // TRANSLATORS: %d is the number of bytes changed, %s "1 sector", "2
  // sectors".
  FormatInto(out, size, TrPlural("%d byte in %s changed", "%d bytes in %s changed", bytes), bytes,
             where);
}

// What the report says in brackets after a file's name: "4096 bytes, 6
// bytes in 1 sector changed", with how much of the cut the file fills and
// how much of it has a place in the image where that is not all.
void DescribePut(const PutFile& file, char* out, std::size_t size) {
  char change[128];
  DescribeChange(file, change, sizeof change);
  const int length = static_cast<int>(file.cut->length);
  const int given = static_cast<int>(file.size);
  const int placed = static_cast<int>(file.placed);
  const bool partial = given < length;
  // TRANSLATORS: the last %s is what the file changes in the image,
  // "unchanged" or "6 bytes in 1 sector changed".
  if (placed < given && partial) {
    FormatInto(out, size, Tr("%d of %d bytes, %d of them into the image, %s"), given, length,
               placed, change);
  } else if (placed < given) {
    FormatInto(out, size, Tr("%d bytes, %d of them into the image, %s"), length, placed, change);
  } else if (partial) {
    FormatInto(out, size, Tr("%d of %d bytes, %s"), given, length, change);
  } else {
    FormatInto(out, size, Tr("%d bytes, %s"), length, change);
  }
}

// The report: a line for each file, what became of it.
void PrintLines(const PutRun& run) {
  for (int i = 0; i < run.files.fileCount; ++i) {
    const PutFile& file = run.files.files[i];
    if (file.placed == 0) {
      Say(stdout, Tr("skipping ... %s (all zeros, and its cut takes nothing)\n"), file.path);
      continue;
    }
    char what[256];
    DescribePut(file, what, sizeof what);
    // TRANSLATORS: the file's path, then what is put ("4096 bytes, 6 bytes
    // in 1 sector changed").
    Say(stdout,
        run.outcome == Outcome::kWouldPut ? Tr("would put ... %s (%s)\n")
                                          : Tr("putting ... %s (%s)\n"),
        file.path, what);
  }
}

// The --json document of `run`, which ended with `outcome`.
void PrintDocument(const PutRun& run, PutOutcome outcome) {
  const PutSummary summary = {run.image, outcome, run.wantedCount, run.wanted, run.paths};
  WritePutJson(summary, run.files, run.log);
}

// The report, lines or the document.
int PrintPuts(PutRun& run) {
  const Outcome outcome = run.outcome;
  if (run.json) {
    PrintDocument(run, outcome == Outcome::kReplaced   ? PutOutcome::kReplaced
                       : outcome == Outcome::kWouldPut ? PutOutcome::kDryRun
                                                       : PutOutcome::kNothingWritten);
  } else {
    PrintLines(run);
  }
  // A reader that took what it wanted and went is no failure.
  if (FinishOutput() == OutputEnd::kFailed) {
    const int error = errno;
    const char* reason = SystemReason(error);
    if (outcome == Outcome::kReplaced) {
      run.log.Problem(kReportUnwritten,
                      TrLater("%s was replaced, but this report cannot be written: %s"), run.image,
                      reason);
    } else if (outcome == Outcome::kHeld) {
      run.log.Problem(kReportUnwritten,
                      TrLater("%s holds the files, but this report cannot be written: %s"),
                      run.image, reason);
    } else {
      run.log.Problem(kReportUnwritten,
                      TrLater("%s was left alone, but this report cannot be written: %s"),
                      run.image, reason);
    }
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

// The cut each NAME is for, in `wanted`, with the argument that names it in
// `named`; with no NAME, every cut, named by none.
Next NameTheFiles(PutRun& run, int operands, const char* named[]) {
  for (int arg = 2; arg <= operands; ++arg) {
    const char* name = run.argv[arg];
    const PlannedCut* cut = FindPlannedCut(run.plan, LastPart(name));
    if (cut == nullptr) {
      run.log.Problem(kNotAFileName, TrLater("%s is not one of the nine files (%s)"), name,
                      PlanNames(run.plan));
      return Stop(kStatusUsage);
    }
    const int count = run.wantedCount;
    const int known = static_cast<int>(std::find(run.wanted, run.wanted + count, cut) - run.wanted);
    if (known == count) {
      run.wanted[count] = cut;
      named[count] = name;
      ++run.wantedCount;
    } else if (std::strcmp(named[known], name) != 0) {
      // Which of the two was meant cannot be told.
      run.log.Problem(kTwoFilesForOneCut, TrLater("%s and %s are two files for %s; name one"),
                      named[known], name, cut->name);
      return Stop(kStatusUsage);
    }
  }
  run.optional = run.wantedCount == 0;
  if (run.optional) {
    for (const PlannedCut& cut : run.plan.cuts) {
      run.wanted[run.wantedCount] = &cut;
      named[run.wantedCount++] = nullptr;
    }
  }
  return kGoOn;
}

// Stage: the options, the image and the files the command line names, and
// where each file is read.
Next ReadArguments(PutRun& run) {
  // The help in the run's language, the names filled in (said as it is: the
  // catalogue holds the format).
  static char help[4 * sizeof kHelpFormat];
  FormatInto(help, sizeof help, Tr(kHelpFormat), PlanNames(run.plan));
  const Program program = {"d88put", kUsage, help, kStatusUsage, kStatusError};
  Option options[] = {{"--force", 0},       {"--dry-run", 0},    {"-n", 0},
                      {"--image", 0, true}, {"--from", 0, true}, {"--json", 0}};
  const Option& imageOption = options[3];
  int operands = 0;
  int status = kStatusReplaced;
  if (!ReadCommandLine(run.argc, run.argv, program, options, sizeof options / sizeof *options,
                       operands, status)) {
    return Stop(status);
  }
  if (operands == 0) return Stop(UsageError(program));
  run.force = options[0].given != 0;
  run.dryRun = options[1].given != 0 || options[2].given != 0;
  run.from = options[4].value;
  run.json = options[5].given != 0;
  run.imageGiven = imageOption.given != 0;
  if (run.imageGiven && !ReadNumber(imageOption.value, run.files.imageIndex)) {
    run.log.Problem(kBadImageNumber, TrLater("--image takes an image's number, from 0, not '%s'"),
                    imageOption.value);
    return Stop(kStatusUsage);
  }
  run.image = run.argv[1];
  const char* named[kPlannedCuts];  // the argument that names each wanted file, or null
  const Next next = NameTheFiles(run, operands, named);
  if (!next.goOn) return next;
  for (int i = 0; i < run.wantedCount; ++i) {
    run.paths[i] = FilePath(*run.wanted[i], named[i], run.from, run.fromPaths[i]);
    if (run.paths[i] == nullptr) {
      // Said whole: a folder name too long for a path is longer than a line.
      std::fputs("d88put: ", stderr);
      WriteMessage(stderr, run.from);
      std::fprintf(stderr, ": %s\n", SystemReason(ENAMETOOLONG));
      return Stop(kStatusError);
    }
  }
  // A DIR that is not there is said as such, not as nine files missing.
  FileInfo folder;
  if (run.from != nullptr && !InfoOfPath(run.from, folder)) {
    run.log.Problem(kCannotReadFrom, TrLater("cannot read from %s: %s"), run.from,
                    SystemReason(errno));
    return Stop(kStatusError);
  }
  if (run.from != nullptr && folder.type != FileType::kDirectory) {
    run.log.Problem(kNotAFolder, TrLater("%s is not a folder"), run.from);
    return Stop(kStatusError);
  }
  return kGoOn;
}

// Stage: the image's file, a symbolic link followed, and its folder's lock,
// taken; what stopped runs left beside it is named.
Next ResolveAndLock(PutRun& run) {
  // A symbolic link is followed: the file it names is replaced, in its folder.
  if (!ResolvePath(run.image, run.target, sizeof run.target)) {
    run.log.Problem(kCannotOpen, TrLater("cannot open %s: %s"), run.image, SystemReason(errno));
    return Stop(kStatusError);
  }
  // Runs on one image take turns, from before it is read until its
  // replacement is on the disk.
  // The folder written is the one of the file a link leads to.
  run.folderOf = IsSymbolicLink(run.image) ? run.target : run.image;
  if (!run.lock.Take(run.target)) {
    run.log.Problem(kCannotLock, TrLater("cannot lock the directory of %s: %s"), run.folderOf,
                    SystemReason(run.lock.Error()));
    return Stop(kStatusError);
  }
  // What stopped runs left beside it is named, and what is dead removed
  // (a dry run removes nothing).
  RemoveLeftovers(run.target, kTemporaryTag, !run.dryRun, run.log);
  return kGoOn;
}

// Opens the image, a regular file only: a FIFO or a device would be waited
// on, or read as something it is not. On Windows no one else may write it
// from here until just before the replace.
Next OpenTheImageFile(PutRun& run) {
  const char* image = run.image;
  const ImageVerdict opened = OpenImageFile(run.target, Sharing::kNoWriters, run.imageFile);
  if (!opened.Opened()) {
    if (opened.result == ImageOpen::kCannotOpen &&
        (opened.error == EBUSY || opened.error == EWOULDBLOCK)) {
      // Windows: a share mode that refuses this open; Linux: a lease held
      // by another program, whose break this open began.
      ReportHeldOpen(image, run.target, run.log);
    } else if (opened.result == ImageOpen::kNotRegular) {
      // TRANSLATORS: the image, the name of its type; "%.0s" shows nothing
      // (the type again, for --json).
      run.log.Problem(kNotRegular, TrLater("%s is not a regular file (%s)%.0s"), image,
                      FileTypeWords(opened.type), FileTypeName(opened.type));
    } else {
      run.log.Problem(kCannotOpen, TrLater("cannot open %s: %s"), image,
                      SystemReason(opened.error));
    }
    return Stop(kStatusError);
  }
  // Nobody else may have it open; --force does not change that.
  if (!KeepOthersOut(image, run.imageFile, run.lease, run.log)) {
    run.imageFile.Close();
    return Stop(kStatusError);
  }
  return kGoOn;
}

// Reads the open image's chain and selects the image asked for, or says
// why the file holds no such disk (the image is closed then).
Next SelectTheImage(PutRun& run) {
  D88Reader& reader = run.reader;
  const char* image = run.image;
  const std::int32_t index = run.files.imageIndex;
  ImageRequest request;
  request.image = index;
  // An image asked for that the file does not hold is a usage error.
  request.mustHold = run.imageGiven;
  // A text file, or a file name given for the image, is no disk: that is the
  // one thing to say of it.
  request.mustBeDisk = true;
  request.select = true;
  const ImageVerdict verdict = ReadImageFile(run.imageFile, reader, request);
  int status = kStatusError;
  char words[kFindingTextSize];
  switch (verdict.result) {
    case ImageOpen::kOpened:
      if (reader.GetSelectedImage() == index) return kGoOn;
      run.log.Problem(kNoDiskImage, TrLater("%s holds no disk image"), image);
      break;
    case ImageOpen::kCannotRead:
      // An image that cannot be read is no image that is missing.
      run.log.Problem(kCannotRead, TrLater("cannot read %s: %s"), image,
                      SystemReason(verdict.error));
      break;
    case ImageOpen::kNoSuchImage: {
      const int images = static_cast<int>(reader.GetImageCount());
      if (images == 0) {
        run.log.Problem(kNoSuchImage, TrLater("%s holds no disk image"), image);
      } else {
        run.log.ProblemCounted(kNoSuchImage, images, "%s has only %d image",
                               "%s has only %d images", image, images);
      }
      status = kStatusUsage;
      break;
    }
    case ImageOpen::kNotADisk:
      DescribeNoDisk(verdict.identity, words, sizeof words);
      run.log.Problem(kNotADisk, "%s: %s", image, words);
      break;
    case ImageOpen::kCannotOpen:
    case ImageOpen::kNotRegular:
      run.log.Problem(kCannotOpen, TrLater("cannot open %s: %s"), image,
                      SystemReason(verdict.error));
      break;
  }
  CloseImage(run);
  return Stop(status);
}

// Says (problems) what of the selected image forbids writing it: its
// write-protect byte and its hard links without --force, and rights the new
// image could not be given.
void RefuseWhatMayNotBeWritten(PutRun& run) {
  const D88Reader& reader = run.reader;
  const std::int32_t index = run.files.imageIndex;
  if (!run.force) {
    if (reader.GetWriteProtect() != 0 && index == 0) {
      run.log.Problem(
          kWriteProtected,
          TrLater("%s is write-protected (0x%02X at 0x1A); --force puts the files all the same"),
          run.image, static_cast<unsigned>(reader.GetWriteProtect()));
    } else if (reader.GetWriteProtect() != 0) {
      run.log.Problem(kImageWriteProtected,
                      TrLater("image %d of %s is write-protected (0x%02X at 0x%llX); --force puts "
                              "the files all the "
                              "same"),
                      static_cast<int>(index), run.image,
                      static_cast<unsigned>(reader.GetWriteProtect()),
                      static_cast<unsigned long long>(reader.GetImageOffset(index) +
                                                      kHeaderWriteProtectOffset));
    }
    if (run.imageInfo.links > 1) {
      run.log.Problem(
          kHardLinks,
          TrLater("%s has %u names (hard links), which would keep the old image; --force puts the "
                  "files all the same"),
          run.image, static_cast<unsigned>(run.imageInfo.links));
    }
  }
  RefuseRightsNotGiven(run.image, run.target, run.imageInfo, run.force, run.log);
}

// Stage: the image opened, held against other programs and selected. Past
// it, the image is open.
Next OpenTheImage(PutRun& run) {
  Next next = OpenTheImageFile(run);
  if (next.goOn) next = SelectTheImage(run);
  if (next.goOn) run.imageInfo = run.reader.GetFileInfo();
  return next;
}

// Stage: each wanted file read and checked against its cut, then the image
// checked for what forbids writing it, where it would be written; any
// problem refuses the run.
Next LoadFiles(PutRun& run) {
  for (int i = 0; i < run.wantedCount; ++i) {
    run.log.Concerning(i);
    run.files.Load(run.reader, run.image, *run.wanted[i], run.paths[i], run.optional, run.log);
  }
  run.log.Concerning(-1);
  // Files that could not be loaded have said so already.
  bool refused = run.log.Problems() > 0;
  if (run.files.fileCount == 0 && !refused) {
    // Nothing to put: what the image forbids does not matter.
    if (run.from == nullptr) {
      run.log.Problem(kNoFiles, TrLater("none of the nine files is in this folder"));
    } else {
      run.log.Problem(kNoFilesIn, TrLater("none of the nine files is in %s"), run.from);
    }
  } else if (!refused) {
    refused = !run.files.Agree(run.log);
  }
  // An image that every file leaves as it is is not written, whatever it
  // forbids; a file refused is still one the user means to put.
  if (refused || run.files.AnyChanged()) RefuseWhatMayNotBeWritten(run);
  if (run.log.Problems() > 0) {
    // A dry run says it as the real run would.
    SayNothingWritten(run.image, run.log);
    CloseImage(run);
    return Stop(kStatusError);
  }
  return kGoOn;
}

// Whether the real run, which would write the new image, would get as far as
// the system tells without writing: a folder that takes a new file, on a file
// system that is not read-only and has room for the image. What would stop
// it is said in the words the real run would use.
bool WouldBeWritten(PutRun& run) {
  const int error = RoomForNewFile(run.target, run.imageInfo.size);
  if (error == 0) return true;
  // A full disk fails the copy; anything else, the temporary file's create.
  const Replacement::Step step =
      error == ENOSPC ? Replacement::Step::kWrite : Replacement::Step::kCreate;
  char message[kReplaceMessageSize];
  if (DescribeReplaceStop(step, error, "", run.image, run.folderOf, kPutWords, message,
                          sizeof message)) {
    // The step's line, as the real run would say it, with its values.
    run.log.Problem(kReplaceStopped, "%s%.0s%.0s%.0s", message, StepName(step), run.image,
                    SystemReason(error));
  }
  return false;
}

// Stage: the image left alone (a dry run, or the files are in it already),
// or replaced, and the replacement made to last.
Next DryRunOrReplace(PutRun& run) {
  if (run.dryRun && run.files.AnyChanged() && !WouldBeWritten(run)) {
    CloseImage(run);
    return Stop(kStatusError);
  }
  if (run.dryRun || !run.files.AnyChanged()) {
    // The image holds every file already, or is only asked about: it is
    // left alone.
    run.outcome = run.dryRun ? Outcome::kWouldPut : Outcome::kHeld;
    return CloseImage(run) ? kGoOn : Stop(kStatusError);
  }
  if (!ReplaceImage(run)) {
    CloseImage(run);
    return Stop(kStatusError);
  }
  run.outcome = Outcome::kReplaced;
  // Given up at once, for an opener that waits on it.
  run.alone = NoWriterTooLate(run.image, run.lease, run.log);
  run.reader.Close();
  if (!run.imageFile.Close()) {  // the old image, which the new one replaced
    run.log.Problem(kOldImageNotClosed,
                    TrLater("%s was replaced, but the old image cannot be closed: %s"), run.image,
                    SystemReason(run.imageFile.Error()));
    run.alone = false;
  }
  // The image is replaced; only the folder's record of it may still be in
  // memory alone. The next run waits until it is on the disk.
  if (!run.lock.SyncAndRelease()) {
    run.log.Problem(kNotConfirmed,
                    TrLater("%s was replaced, but the change is not confirmed on the disk: %s"),
                    run.image, SystemReason(run.lock.Error()));
  }
  return kGoOn;
}

// Stage: the report, and the run's exit status.
int Report(PutRun& run) {
  const int reported = PrintPuts(run);
  // Any problem past the checks (a change not confirmed on the disk, an old
  // image left under the temporary name) has been said.
  return run.alone && run.log.Problems() == 0 ? reported : kStatusError;
}

}  // namespace

int D88PutMain(int argc, char* argv[]) {
  StartOutput();
  // A reader of the report that goes away, or a closed standard error, must
  // not end a run half-way through replacing the image: writes there fail
  // with EPIPE instead, and the run finishes or cleans up.
  FailWritesToAGoneReader();
  // The image's lease, and the probes of files left beside it, are told of
  // another program's open by a signal this run answers.
  CatchLeaseBreaks();
  // A signal that ends the run leaves no temporary file beside the image.
  RemoveTemporaryOnSignals();
  PutRun run(store, argc, argv);
  Next next = ReadArguments(run);
  if (next.goOn) next = ResolveAndLock(run);
  if (next.goOn) next = OpenTheImage(run);
  if (next.goOn) next = LoadFiles(run);
  if (next.goOn) next = DryRunOrReplace(run);
  if (next.goOn) return Report(run);
  // A run that stopped still gives its document, past a command line read
  // whole; its status says it failed already.
  if (run.json) {
    PrintDocument(run, PutOutcome::kNothingWritten);
    FinishOutput();
  }
  return next.status;
}
