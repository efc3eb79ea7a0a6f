#include "tool/d88split/splitter.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "diskimage/byte_file.h"
#include "diskimage/d88_reader.h"
#include "diskimage/file_info.h"
#include "fileio/file_lease.h"
#include "fileio/file_path.h"
#include "fileio/folder_lock.h"
#include "fileio/output_file.h"
#include "fileio/process_signals.h"
#include "fileio/read_watch.h"
#include "fileio/replacement.h"
#include "tool/common/console.h"
#include "tool/common/cut.h"
#include "tool/common/cut_plan.h"
#include "tool/common/image_extent.h"
#include "tool/common/image_open.h"
#include "tool/common/leftover_report.h"
#include "tool/common/replace_report.h"
#include "tool/common/stop_reason.h"
#include "tool/common/words.h"

namespace {

constexpr int kStatusDone = 0;
constexpr int kStatusFailed = 1;  // a file not written, or the image not read
constexpr int kStatusUsage = 2;

constexpr char kUsage[] = TrLater("Usage: d88split [--force] IMAGE [DIR]\n");
constexpr char kHelp[] = TrLater(
    "Writes each disk image of the D88 file IMAGE as a D88 file of its own,\n"
    "STEM-N.d88 in the folder DIR (without DIR, this folder): STEM is IMAGE's\n"
    "name without its folder, its last extension and any dashes it starts with\n"
    "(disk when nothing is left), N the image's number as d88list shows it,\n"
    "from 0. Each file holds the image's bytes as stored.\n"
    "\n"
    "  --force      replace files that exist already, each by a new file\n"
    "               written beside it and renamed over it\n"
    "  --           end the options, for an IMAGE whose name starts with -\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 every image written, 1 a file not written, 2 a usage error.\n");

// Each file is first written as ".NAME.d88split-XXXXXX" beside its name.
constexpr char kTemporaryTag[] = "d88split";
constexpr ReplaceWords kSplitWords = {
    TrLater("cannot write the new file: %s; %s is unchanged"),
    TrLater("cannot check that %s is unchanged: %s; it is left as it was"),
    TrLater("%s changed while d88split replaced it; it is left as it was"),
    TrLater("%s changed while d88split replaced it, and the file found in its place cannot be put "
            "back: it is %s now; move it back before d88split runs again: %s")};
constexpr ChangedWords kChangedWords = {
    TrLater("%s was opened for writing by another program while d88split read it; the files "
            "written from it were removed"),
    TrLater("%s changed while d88split read it; the files written from it were removed"),
    TrLater("cannot check that %s is unchanged: %s; the files written from it were removed")};

// The reader, the image file it reads through and the buffers: too large for
// the stack, and shared by the runs, each of which opens the image anew and
// fills a buffer before it reads it.
D88Reader reader;
ByteFile imageFile;  // the images' bytes, copied out as stored
std::uint8_t copyBuffer[64 * 1024];
std::uint8_t cutBuffer[kTransferBufferSize];
CutRead cutRead;

const char* Reason(int error) { return SystemReason(error != 0 ? error : EIO); }

// How a copy of an image's bytes ended.
enum class Copy { kDone, kReadFailed, kImageShrank, kWriteFailed };

// Copies `count` bytes of the image file from `offset` into `out`.
Copy CopyBytes(std::int64_t offset, std::int64_t count, Replacement& out) {
  if (!imageFile.Seek(offset)) return Copy::kImageShrank;
  while (count > 0) {
    const std::int32_t piece = count < static_cast<std::int64_t>(sizeof copyBuffer)
                                   ? static_cast<std::int32_t>(count)
                                   : static_cast<std::int32_t>(sizeof copyBuffer);
    const std::int32_t got = imageFile.Read(copyBuffer, piece);
    if (got < piece) return imageFile.Error() != 0 ? Copy::kReadFailed : Copy::kImageShrank;
    if (!out.Write(copyBuffer, got)) return Copy::kWriteFailed;
    count -= got;
  }
  return Copy::kDone;
}

// One run of d88split: the image it splits, where its files go, and how the
// run goes. Every run is an object of its own; the buffers above are all
// that runs share.
class SplitRun {
 public:
  SplitRun(const char* image, const char* outputFolder, bool forced)
      : imagePath(image), folder(outputFolder), force(forced) {}
  SplitRun(const SplitRun&) = delete;
  SplitRun& operator=(const SplitRun&) = delete;

  // Writes each image's file; returns the exit status.
  int Run();

 private:
  // One line "d88split: ..." on standard error, after the progress lines
  // written so far; the run ends with 1.
  D88_PRINTF(2, 3) void Problem(const char* format, ...);
  // A line of the same form that is no problem: the run goes on.
  D88_PRINTF(2, 3) void Note(const char* format, ...);
  static void NoteLeftover(void* run, const char* format, const char* path, const char* more);
  bool ImageUnchanged();
  bool WriteNewHeld(const char* path, std::int64_t offset, std::int64_t count);
  bool WriteNew(const char* path, std::int64_t offset, std::int64_t count);
  bool WriteOver(const char* path, std::int64_t offset, std::int64_t count);
  void RemoveWritten(std::int32_t images);
  void WriteImage(std::int32_t index, std::int64_t offset, std::int64_t& end);
  void EndRun(std::int32_t images, std::int64_t written);
  bool FolderIsThere();
  bool OpenImage();

  const char* imagePath;
  const char* folder;  // null: the current folder
  bool force;
  bool failed = false;
  // Another program writing the image meanwhile would give files that hold
  // part of the old image and part of the new: each is checked before it is
  // kept, and the first change ends the run.
  ReadWatch imageWatch;
  ReadCheck imageCheck = ReadCheck::kUnchanged;
  int imageCheckError = 0;
  bool imageWritten[kMaxImages] = {};  // the images whose files this run wrote
};

void SplitRun::Problem(const char* format, ...) {
  va_list args;
  va_start(args, format);
  SayProblem("d88split", Tr(format), args);
  va_end(args);
  failed = true;
}

void SplitRun::Note(const char* format, ...) {
  va_list args;
  va_start(args, format);
  SayProblem("d88split", Tr(format), args);
  va_end(args);
}

void SplitRun::NoteLeftover(void* run, const char* format, const char* path, const char* more) {
  static_cast<SplitRun*>(run)->Note(format, path, more);
}

// Whether the image is still what it was when it was opened, so that what
// was copied of it is one image; once it is not, it stays so for the run.
bool SplitRun::ImageUnchanged() {
  if (imageCheck == ReadCheck::kUnchanged) {
    imageCheck = imageWatch.Check();
    imageCheckError = errno;
  }
  return imageCheck == ReadCheck::kUnchanged;
}

// Writes the new file `path` beside its name and gives it the name once it
// is whole and on the disk, only while no file has the name: until then no
// one sees a file there, and a run killed meanwhile leaves only the
// temporary file, which the next run removes. A file that fails is removed.
// Returns whether it was written.
bool SplitRun::WriteNewHeld(const char* path, std::int64_t offset, std::int64_t count) {
  Replacement out;
  bool ok = out.BeginNew(path, kTemporaryTag);
  Copy copy = Copy::kDone;
  if (ok) {
    copy = CopyBytes(offset, count, out);
    // Finish puts the file on the disk and closes it: a sync or a close that
    // fails is a file that was not written.
    ok = copy == Copy::kDone && out.Finish() && ImageUnchanged() && out.Commit();
  }
  if (ok && out.OldFileLeft()) {
    Problem(TrLater("%s was written, but its temporary name cannot be removed: it is also %s: %s"),
            path, out.Path(), Reason(out.Error()));
  }
  if (ok) return true;
  const int error = out.Error();
  const Replacement::Step step = out.FailedStep();
  // A partial file would pass for an image: it goes before anything is said.
  const bool removed = out.Abandon();
  if (!ImageUnchanged()) {
    // Said once, as the run ends.
  } else if (step == Replacement::Step::kRename && error == EEXIST) {
    // Another program took the name since the look at it. What it is
    // making there is its own: --force replaces only what was there.
    if (force) {
      Problem(TrLater("%s was created by another program while d88split wrote it; it is not "
                      "replaced"),
              path);
    } else {
      Problem(TrLater("%s exists; --force replaces it"), path);
    }
  } else if (step == Replacement::Step::kCreate || step == Replacement::Step::kRename) {
    Problem(TrLater("cannot create %s: %s"), path, Reason(error));
  } else if (step != Replacement::Step::kNone) {
    Problem(TrLater("cannot write %s: %s"), path, Reason(error));
  } else if (copy == Copy::kReadFailed) {
    Problem(TrLater("cannot read %s: %s"), imagePath, Reason(imageFile.Error()));
  } else {
    Problem(TrLater("%s is shorter than when d88split opened it; %s is not written"), imagePath,
            path);
  }
  if (!removed)
    Problem(TrLater("cannot remove the partly written %s: %s"), out.Path(), Reason(out.Error()));
  return false;
}

// WriteNewHeld, with the signals that end a run held meanwhile, after the
// temporary files a stopped run left beside `path` are gone.
bool SplitRun::WriteNew(const char* path, std::int64_t offset, std::int64_t count) {
  // Runs writing into one folder take turns: a file closed beside its name
  // and not yet named looks like a stopped run's, and another run would
  // take it away. Without the turn (a folder that cannot be opened, or
  // locked) none is taken.
  FolderLock turn;
  const bool taken = turn.Take(path);
  if (taken) RemoveLeftovers(path, kTemporaryTag, true, NoteLeftover, this);
  HoldEndingSignals(true);
  const bool written = WriteNewHeld(path, offset, count);
  HoldEndingSignals(false);
  // The file is on the disk, its name only once the folder is too: a folder
  // that cannot be opened (no read permission) cannot be put there.
  if (written && !turn.SyncAndRelease()) {
    Problem(TrLater("%s was written, but its name is not confirmed on the disk: %s"), path,
            Reason(turn.Error()));
  }
  return written;
}

// Replaces the existing file `path` by a new one written beside it, synced
// and renamed over it; until then the old file is untouched. A symbolic link
// is followed: the file it leads to is replaced.
bool SplitRun::WriteOver(const char* path, std::int64_t offset, std::int64_t count) {
  char target[kMaxPathSize];
  FileInfo original;
  if (!ResolvePath(path, target, sizeof target) || !InfoOfPath(target, original)) {
    Problem(TrLater("cannot replace %s: %s"), path, Reason(errno));
    return false;
  }
  if (original.type != FileType::kRegular) {
    Problem(TrLater("cannot replace %s: it is not a regular file (%s)"), path,
            FileTypeWords(original.type));
    return false;
  }
  // Taking turns, as WriteNew does.
  FolderLock turn;
  if (turn.Take(target)) RemoveLeftovers(target, kTemporaryTag, true, NoteLeftover, this);
  // A leftover that was a second name of the file (a run stopped between
  // the link that named it and the removal of the temporary name) changed
  // its link count and change time as it went: the file, its bytes as they
  // were, is looked at anew.
  FileInfo now;
  if (original.links > 1 && InfoOfPath(target, now) && SameFile(now, original) &&
      now.size == original.size && now.modified == original.modified) {
    original = now;
  }
  Replacement out;
  // An output the user forces over is made anew by them: what of the old
  // file's rights can be kept is kept, and what cannot is let go.
  out.AcceptChangedRights();
  bool ok = out.Begin(target, original, kTemporaryTag);
  Copy copy = Copy::kDone;
  if (ok) {
    copy = CopyBytes(offset, count, out);
    ok = copy == Copy::kDone && out.Finish() && ImageUnchanged() && out.Commit();
  }
  if (ok && out.OldFileLeft()) {
    Problem(TrLater("%s is replaced, but the old file cannot be removed: it is still %s: %s"), path,
            out.Path(), Reason(out.Error()));
  }
  if (ok && !turn.SyncAndRelease()) {
    Problem(TrLater("%s was replaced, but the change is not confirmed on the disk: %s"), path,
            Reason(turn.Error()));
  }
  if (ok) return true;
  const int error = out.Error();
  const Replacement::Step step = out.FailedStep();
  const bool removed = out.Abandon();
  char message[kReplaceMessageSize];
  if (!ImageUnchanged()) {
    // Said once, as the run ends; the old file is left as it was.
  } else if (step == Replacement::Step::kNone) {
    if (copy == Copy::kReadFailed) {
      Problem(TrLater("cannot read %s: %s; %s is unchanged"), imagePath, Reason(imageFile.Error()),
              path);
    } else {
      Problem(TrLater("%s is shorter than when d88split opened it; %s is unchanged"), imagePath,
              path);
    }
  } else if (step == Replacement::Step::kKeep || step == Replacement::Step::kRights) {
    Problem(TrLater("cannot give %s the owner, group and attributes of %s: %s; %s is unchanged"),
            out.Path(), path, Reason(error), path);
  } else if (DescribeReplaceStop(step, error, out.Path(), path, path, kSplitWords, message,
                                 sizeof message)) {
    Problem("%s", message);
  }
  if (!removed) Problem(TrLater("cannot remove %s: %s"), out.Path(), Reason(out.Error()));
  return false;
}

// The stem of the files of a name that has none left once its leading
// dashes are gone ("-", "--.d88").
constexpr char kPlainStem[] = "disk";

// Writes into `out` the path of image `index`'s file: DIR/STEM-N.d88, or
// STEM-N.d88 without a folder. False when it does not fit.
bool OutputPath(const char* folder, const char* image, std::int32_t index, char* out,
                std::size_t size) {
  const char* name = image + FolderLength(image);
  // The last extension goes; a name that only starts with a dot keeps it.
  const char* dot = std::strrchr(name, '.');
  const char* end = dot != nullptr && dot != name ? dot : name + std::strlen(name);
  // No file's name starts with a dash either: it would read as an option
  // to the next program it is given to ("d88split -" would write "--0.d88").
  while (name < end && *name == '-') ++name;
  if (name == end) {
    name = kPlainStem;
    end = name + std::strlen(name);
  }
  const std::size_t folderLength = folder != nullptr ? std::strlen(folder) : 0;
  const bool separate = folderLength > 0 && FolderLength(folder) != folderLength;
  const int length = std::snprintf(out, size, "%s%s%.*s-%d.d88", folder != nullptr ? folder : "",
                                   separate ? "/" : "", static_cast<int>(end - name), name,
                                   static_cast<int>(index));
  return length > 0 && static_cast<std::size_t>(length) < size;
}

// Says when a cut of image `index` takes bytes at or past `end`, where its
// file ends: alone, the image cuts differently.
void NoteCutsPast(std::int32_t index, std::int64_t end) {
  char names[kPlannedCuts * 8] = "";
  int count = 0;
  for (const PlannedCut& cut : BuildCutPlan().cuts) {
    ReadCut(reader, index, cut, cutBuffer, cutRead);
    CutReach reach;
    BytesPast(cutRead, end, reach);
    if (reach.bytes == 0) continue;
    const std::size_t used = std::strlen(names);
    std::snprintf(names + used, sizeof names - used, "%s%s", count > 0 ? ", " : "", cut.name);
    ++count;
  }
  if (count == 0) return;
  // TRANSLATORS: %s is the names of the files, "PROG, MUS00".
  Say(stdout,
      TrPlural("note: image %d cuts differently once split: %s takes bytes from past its end, "
               "which its file does not hold\n",
               "note: image %d cuts differently once split: %s take bytes from past its end, "
               "which its file does not hold\n",
               count),
      static_cast<int>(index), names);
}

// Takes away the files the run wrote from an image that changed, and says so.
void SplitRun::RemoveWritten(std::int32_t images) {
  for (std::int32_t index = 0; index < images; ++index) {
    char path[kMaxPathSize];
    if (!imageWritten[index] || !OutputPath(folder, imagePath, index, path, sizeof path)) continue;
    if (!RemoveFile(path)) Problem(TrLater("cannot remove %s: %s"), path, Reason(errno));
  }
  char message[kReplaceMessageSize];
  DescribeChangedWhileRead(imageCheck, imageCheckError, imagePath, kChangedWords, message,
                           sizeof message);
  Problem("%s", message);
}

// Writes image `index`, which starts at `offset`, and says what it wrote;
// `end` is where the bytes of its file end in the image file.
void SplitRun::WriteImage(std::int32_t index, std::int64_t offset, std::int64_t& end) {
  char path[kMaxPathSize];
  if (!OutputPath(folder, imagePath, index, path, sizeof path)) {
    Problem(TrLater("the name of image %d's file is too long"), static_cast<int>(index));
    return;
  }
  if (!reader.SelectImage(index)) {
    // Open read this header whole, so only a failing device gets here.
    Problem(TrLater("cannot read %s: %s"), imagePath, Reason(reader.GetFileError()));
    return;
  }
  // The header always, whatever size it claims; the rest as far as the
  // file goes.
  const long long diskSize = static_cast<long long>(Stored(reader.GetDiskSize()));
  const long long wanted = diskSize < kImageHeaderSize ? kImageHeaderSize : diskSize;
  const long long there = reader.GetFileSize() - offset;
  const long long count = wanted < there ? wanted : there;
  end = offset + count;

  FileInfo existing;
  const bool exists = NameExists(path);
  if (exists && InfoOfPath(path, existing) && SameFile(existing, reader.GetFileInfo())) {
    Problem(TrLater("cannot write %s: it is the image being read"), path);
    return;
  }
  if (exists && !force) {
    Problem(TrLater("%s exists; --force replaces it"), path);
    return;
  }
  if (!(exists ? WriteOver(path, offset, count) : WriteNew(path, offset, count))) return;
  imageWritten[index] = true;
  Say(stdout, Tr("writing ... %s (%lld bytes)\n"), path, count);
  if (diskSize < kImageHeaderSize) {
    Say(stdout,
        TrPlural("note: image %d's disk size is %lld byte, less than its %d-byte header: its "
                 "file holds the header\n",
                 "note: image %d's disk size is %lld bytes, less than its %d-byte header: its "
                 "file holds the header\n",
                 diskSize),
        static_cast<int>(index), diskSize, kImageHeaderSize);
  } else if (count < wanted) {
    // Open found the header whole: there are 688 bytes at least.
    Say(stdout,
        Tr("note: image %d's disk size is %lld bytes, but the file ends %lld bytes into it: its "
           "file holds those\n"),
        static_cast<int>(index), diskSize, count);
  }
  NoteCutsPast(index, end);
}

// Checks that `folder` is one to write into; says why not.
bool SplitRun::FolderIsThere() {
  FileInfo info;
  if (!InfoOfPath(folder, info)) {
    Problem(TrLater("cannot write into %s: %s"), folder, Reason(errno));
    return false;
  }
  if (!info.isDirectory) {
    Problem(TrLater("cannot write into %s: %s"), folder, Reason(ENOTDIR));
    return false;
  }
  return true;
}

// Opens the image once, for the reader and the copy alike, and checks that
// it is a regular file that is a D88 disk; says why not.
bool SplitRun::OpenImage() {
  const ImageVerdict opened = OpenImageFile(imagePath, Sharing::kWithWriters, imageFile);
  if (opened.result == ImageOpen::kNotRegular) {
    Problem(TrLater("%s is not a regular file (%s)"), imagePath, FileTypeWords(opened.type));
    return false;
  }
  if (!opened.Opened()) {
    Problem(TrLater("cannot open %s: %s"), imagePath, Reason(opened.error));
    return false;
  }
  imageWatch.Start(imageFile);
  // A file whose first image is no disk is no D88 file: its chain of
  // images is one read from other bytes.
  ImageRequest request;
  request.image = 0;
  request.mustBeDisk = true;
  const ImageVerdict verdict = ReadImageFile(imageFile, reader, request);
  if (verdict.result == ImageOpen::kNotADisk) {
    char noDisk[kFindingTextSize];
    DescribeNoDisk(verdict.identity, noDisk, sizeof noDisk);
    Problem("%s: %s", imagePath, noDisk);
  } else if (verdict.result == ImageOpen::kCannotRead) {
    Problem(TrLater("cannot read %s: %s"), imagePath, Reason(verdict.error));
  } else if (!verdict.Opened()) {
    Problem(TrLater("cannot open %s: %s"), imagePath, Reason(verdict.error));
  }
  return verdict.Opened();
}

// Says that image `index` starts where the image before it does (a disk
// size of 0 makes the reader find the same image again, up to the cap), and
// so do the images after it that start there too; returns the last of them.
std::int32_t NoteSameStart(std::int32_t index, std::int32_t images) {
  const std::int64_t offset = reader.GetImageOffset(index);
  std::int32_t last = index;
  while (last + 1 < images && reader.GetImageOffset(last + 1) == offset) ++last;
  if (last == index) {
    Say(stdout, Tr("note: image %d starts where image %d does (disk size 0): not written again\n"),
        static_cast<int>(index), static_cast<int>(index - 1));
  } else {
    Say(stdout,
        Tr("note: images %d to %d start where image %d does (disk size 0): not written again\n"),
        static_cast<int>(index), static_cast<int>(last), static_cast<int>(index - 1));
  }
  return last;
}

// Takes away what was written from an image that changed, or says what of
// the file no image's file holds.
void SplitRun::EndRun(std::int32_t images, std::int64_t written) {
  imageWatch.Stop();
  const long long left = reader.GetFileSize() - written;
  if (imageCheck != ReadCheck::kUnchanged) {
    RemoveWritten(images);
  } else if (left > 0) {
    Say(stdout,
        TrPlural("note: the file's last %lld byte, from offset %lld, are in no image's file\n",
                 "note: the file's last %lld bytes, from offset %lld, are in no image's file\n",
                 left),
        left, static_cast<long long>(written));
  }
  reader.Close();
  imageFile.Close();
}

int SplitRun::Run() {
  if (!OpenImage() || (folder != nullptr && !FolderIsThere())) return kStatusFailed;
  const std::int32_t images = reader.GetImageCount();
  std::int64_t written = 0;
  for (std::int32_t index = 0; index < images; ++index) {
    const std::int64_t offset = reader.GetImageOffset(index);
    // Such an image has its file already.
    if (index > 0 && offset == reader.GetImageOffset(index - 1)) {
      index = NoteSameStart(index, images);
      continue;
    }
    // Bytes after a disk that the chain reads as one more image, a text
    // appended, say, are no disk of their own.
    char noDisk[kFindingTextSize];
    if (index > 0 && NotADiskImage(reader, index, noDisk, sizeof noDisk)) {
      // TRANSLATORS: %s says why the bytes are no disk image: "not a D88
      // disk image, by its header".
      Say(stdout, Tr("note: image %d is %s: not written\n"), static_cast<int>(index), noDisk);
      continue;
    }
    std::int64_t end = 0;
    WriteImage(index, offset, end);
    if (end > written) written = end;
    if (imageCheck != ReadCheck::kUnchanged) break;
  }
  EndRun(images, written);
  if (FinishOutput() == OutputEnd::kFailed) {
    Say(stderr, Tr("d88split: cannot write the report: %s\n"), SystemReason(errno));
    return kStatusFailed;
  }
  return failed ? kStatusFailed : kStatusDone;
}

}  // namespace

int D88SplitMain(int argc, char* argv[]) {
  StartOutput();
  // A reader of the report that goes away must not end a run half-way
  // through a file: writes to it fail instead, and the run goes on. A file
  // size limit (ulimit -f) fails the write too, which removes the file.
  FailWritesToAGoneReader();
  FailWritesPastSizeLimit();
  // A signal that ends the run while a file is written leaves no temporary
  // file beside it.
  RemoveTemporaryOnSignals();
  // The image's read lease is told of a writer's open by a signal this run
  // answers.
  CatchLeaseBreaks();
  const Program program = {"d88split", kUsage, kHelp, kStatusUsage, kStatusFailed};
  Option force = {"--force", 0};
  int operands = 0;
  int status = kStatusDone;
  if (!ReadCommandLine(argc, argv, program, &force, 1, operands, status)) return status;
  if (operands < 1 || operands > 2 || force.given > 1) return UsageError(program);
  SplitRun run(argv[1], operands == 2 ? argv[2] : nullptr, force.given != 0);
  return run.Run();
}
