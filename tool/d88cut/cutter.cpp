#include "tool/d88cut/cutter.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "diskimage/byte_file.h"
#include "diskimage/d88_reader.h"
#include "diskimage/file_info.h"
#include "fileio/file_lease.h"
#include "fileio/output_file.h"
#include "fileio/process_signals.h"
#include "fileio/read_watch.h"
#include "tool/common/console.h"
#include "tool/common/cut.h"
#include "tool/common/cut_plan.h"
#include "tool/common/image_open.h"
#include "tool/common/replace_report.h"
#include "tool/common/words.h"

namespace {

constexpr int kStatusDone = 0;  // every file attempted was written
constexpr int kStatusFailed =
    1;  // a usage error, an image that cannot be opened, a file not written

// "ファイルをオープンできません." in Shift_JIS, the code page the tool's users
// read it in.
constexpr char kOpenFailure[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB"
    "\x82\xDC\x82\xB9\x82\xF1.\n";

constexpr ChangedWords kChangedWords = {
    TrLater("%s was opened for writing by another program while d88cut read it; the files cut "
            "from it were removed"),
    TrLater("%s changed while d88cut read it; the files cut from it were removed"),
    TrLater("cannot check that %s is unchanged: %s; the files cut from it were removed")};

// The driver's one reader and transfer buffer, and the image file the reader
// reads through, opened as the other programs open theirs. They outlive a
// run: CutFile cuts from the image the last run opened.
ByteFile imageFile;
D88Reader reader;
std::uint8_t transferBuffer[kTransferBufferSize];
CutRead cutRead;

// Standard output is buffered and standard error is not: the progress lines
// go out before any error line, so that a combined log shows each error
// after its file's line. A run without errors flushes nothing early.
void FlushProgress() { std::fflush(stdout); }

// One run of d88cut: the image it cuts and how the run goes. Every run
// begins it anew, so that a run learns nothing of the one before it.
class CutRun {
 public:
  void Begin(const char* path, std::int32_t image);
  // The run's cuts and its check of the image; returns the exit status.
  int CutAll(const CutPlan& plan);
  // CutFile for this run: `cut` written to the file `name`.
  bool Cut(const char* name, const PlannedCut& cut);
  // The system failed a read of the image: that is no damage to skip in
  // silence, and a file padded with zeros in its place would pass for a cut.
  void ReportReadError(int error);

 private:
  // One line "d88cut: ..." on standard error, after the progress lines
  // written so far; the run ends with 1.
  D88_PRINTF(2, 3) void Say(const char* format, ...);
  bool CreateOutput(const char* name, OutputFile& out);
  void RemoveCutsOfAChangedImage(const CutPlan& plan, const bool* written);

  const char* imagePath = "";
  std::int32_t cutImage = 0;
  // Set when a file could not be written, or the image read; the run then
  // ends with 1.
  bool outputFailed = false;
  // Each cut reads the image anew: another program writing it meanwhile would
  // give files of two images, or one file of both.
  ReadWatch imageWatch;
};

CutRun run;

void CutRun::Begin(const char* path, std::int32_t image) {
  imagePath = path;
  cutImage = image;
  outputFailed = false;
}

void CutRun::Say(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  SayProblem("d88cut", Tr(format), args);
  va_end(args);
  outputFailed = true;
}

void CutRun::ReportReadError(int error) {
  Say(TrLater("cannot read %s: %s"), imagePath, SystemReason(error));
}

// The files of an image that changed while it was read are taken away,
// and that is said on a line of its own.
void CutRun::RemoveCutsOfAChangedImage(const CutPlan& plan, const bool* written) {
  const ReadCheck check = imageWatch.Check();
  const int error = errno;
  if (check == ReadCheck::kUnchanged) return;
  for (int i = 0; i < kPlannedCuts; ++i) {
    if (written[i] && !RemoveFile(plan.cuts[i].name)) {
      Say(TrLater("cannot remove %s: %s"), plan.cuts[i].name, SystemReason(errno));
    }
  }
  char message[kReplaceMessageSize];
  DescribeChangedWhileRead(check, error, imagePath, kChangedWords, message, sizeof message);
  Say("%s", message);
}

// Opens the file `name` and empties it, unless it is the image being read;
// says why not.
bool CutRun::CreateOutput(const char* name, OutputFile& out) {
  // Creating the file would truncate the image the later cuts read from; a
  // name that cannot be looked up may be the image too. The name is looked at
  // before it is opened, so that the image is not even opened for writing.
  FileInfo existing;
  if (!InfoOfPath(name, existing) && errno != ENOENT) {
    Say(TrLater("cannot create %s: %s"), name, SystemReason(errno));
    return false;
  }
  if (SameFile(existing, reader.GetFileInfo())) {
    Say(TrLater("cannot create %s: it is the image being read"), name);
    return false;
  }
  // Looked at again through the file opened, for a name that changed since;
  // only then is it emptied.
  if (!out.CreateRegular(name)) {
    // A name that became the image is opened without waiting on the image's
    // own read lease, which the open broke: the run takes it again.
    if ((out.Error() == EWOULDBLOCK || out.Error() == EAGAIN) && InfoOfPath(name, existing) &&
        SameFile(existing, reader.GetFileInfo())) {
      imageWatch.Resume();
      Say(TrLater("cannot create %s: it is the image being read"), name);
      return false;
    }
    if (out.Refused() != FileType::kRegular) {
      Say(TrLater("cannot create %s: it is not a regular file (%s)"), name,
          FileTypeWords(out.Refused()));
    } else {
      Say(TrLater("cannot create %s: %s"), name, SystemReason(out.Error()));
    }
    return false;
  }
  if (SameFile(out.Info(), reader.GetFileInfo())) {
    out.Close();
    Say(TrLater("cannot create %s: it is the image being read"), name);
    return false;
  }
  if (!out.Truncate()) {
    Say(TrLater("cannot create %s: %s"), name, SystemReason(out.Error()));
    return false;
  }
  return true;
}

bool CutRun::Cut(const char* name, const PlannedCut& cut) {
  ReadCut(reader, cutImage, cut, transferBuffer, cutRead);
  if (cutRead.end.place.lookup == SectorLookup::kReadError) {
    ReportReadError(cutRead.end.error);
    return false;
  }
  if (!cutRead.Takes()) return false;

  std::printf("cutting ... %s\n", name);
  OutputFile out;
  if (!CreateOutput(name, out)) return false;
  // Some systems put the data on the disk only at close: a close that fails
  // is a file that was not written.
  if (out.Write(cutRead.file, cut.length) && out.Close()) return true;
  const int error = errno;
  if (out.IsOpen()) out.Close();
  Say(TrLater("cannot write %s: %s"), name, SystemReason(error != 0 ? error : EIO));
  // A partial file would pass for a good one: take it away, or say it is there.
  if (!RemoveFile(name)) {
    Say(TrLater("cannot remove the partly written %s: %s"), name, SystemReason(errno));
  }
  return false;
}

int CutRun::CutAll(const CutPlan& plan) {
  reader.SetSectorRange(kPlanFirstSector, kPlanLastSector);
  imageWatch.Start(reader.GetFile());
  bool written[kPlannedCuts] = {};
  for (int i = 0; i < kPlannedCuts; ++i) {
    const PlannedCut& cut = plan.cuts[i];
    written[i] = CutFile(cut.name, cut.track, cut.c, cut.h, cut.r, cut.n, cut.skip, cut.length);
  }
  RemoveCutsOfAChangedImage(plan, written);
  imageWatch.Stop();
  return outputFailed ? kStatusFailed : kStatusDone;
}

}  // namespace

bool CutFile(const char* name, std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
             std::int32_t n, std::int32_t skip, std::int32_t length) {
  return run.Cut(name, {{}, track, c, h, r, n, skip, length});
}

int CutImageFiles(const char* path, std::int32_t image) {
  ChooseLanguage();
  const CutPlan plan = BuildCutPlan();
  run.Begin(path, image);
  // Nothing of an earlier run's image is read in this one.
  reader.Close();
  // With no such image in the file every cut finds nothing and is skipped; a
  // file the system cannot read is no such file. Only the images up to the
  // one cut need to read.
  ImageRequest request;
  request.image = image;
  request.wholeChain = false;
  request.select = true;
  const ImageVerdict verdict = OpenImage(path, request, imageFile, reader);
  if (verdict.result == ImageOpen::kCannotRead) {
    run.ReportReadError(verdict.error);
    return kStatusFailed;
  }
  if (!verdict.Opened()) {
    FlushProgress();
    std::fputs(kOpenFailure, stderr);
    return kStatusFailed;
  }
  return run.CutAll(plan);
}

int D88CutMain(int argc, char* argv[]) {
  // A file cut short by a file size limit is reported and removed, as one
  // that a full disk cut short.
  FailWritesPastSizeLimit();
  if (argc != 2) {
    const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "d88cut";
    FlushProgress();
    WriteMessage(stderr, "Usage: ");
    WriteMessage(stderr, program);
    WriteMessage(stderr, " [d88file]\n");
    return kStatusFailed;
  }
  // The image's read lease is told of a writer's open by a signal this run
  // answers.
  CatchLeaseBreaks();
  return CutImageFiles(argv[1], 0);
}
