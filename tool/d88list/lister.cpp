#include "tool/d88list/lister.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "diskimage/d88_reader.h"
#include "diskimage/file_info.h"
#include "fileio/process_signals.h"
#include "tool/common/console.h"
#include "tool/common/cut_plan.h"
#include "tool/common/image_open.h"
#include "tool/common/output_charset.h"
#include "tool/common/stop_reason.h"
#include "tool/common/words.h"
#include "tool/d88list/json_listing.h"
#include "tool/d88list/list_run.h"
#include "tool/d88list/listed_name.h"
#include "tool/d88list/map_listing.h"
#include "tool/d88list/plan_report.h"
#include "tool/d88list/terminal_color.h"

namespace {

constexpr int kStatusOk = 0;
constexpr int kStatusNotWhole = 1;
constexpr int kStatusTrouble = 2;

constexpr char kUsage[] =
    TrLater("Usage: d88list [--plan | --map [--color=WHEN]] [--json] [--image N] IMAGE...\n");
// TRANSLATORS: the option names, "IMAGE", "==> IMAGE <==" and the values of
// --color stay as they are.
constexpr char kHelp[] = TrLater(
    "Lists the disk images in each D88 file IMAGE and the sector IDs of their\n"
    "tracks.\n"
    "\n"
    "  --plan       say what each of d88cut's nine files gets from the first\n"
    "               image (or image N), and why a file is short or missing\n"
    "  --map        draw where the nine files lie in the first image (or image\n"
    "               N): a line per track, a character per record (the legend\n"
    "               follows the map)\n"
    "  --color=WHEN colour the map by block: auto (the default: on a\n"
    "               terminal, unless NO_COLOR is set), always or never\n"
    "  --json       write the listing, and with --plan the plan, as one JSON\n"
    "               document (not with --map)\n"
    "  --image N    list, plan or map image N of the file alone (0 is the first)\n"
    "  --           end the options, for an IMAGE whose name starts with -\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n"
    "\n"
    "With several files, each one's output follows a line '==> IMAGE <=='.\n"
    "Exit status: 0 all is well, 1 a file of the plan is not whole, 2 trouble;\n"
    "of several files, the worst.\n");

ListRun run;

// What the command line asks of the run.
struct Request {
  int operands;
  std::int32_t image;    // the image to list, or -1 for every one
  std::int32_t planned;  // the image the plan and the map read
  bool plan, map, json;
  ColorWhen when;
};

void PrintHeaderNote(void*, const char* text) { Say(stdout, Tr("note: %s\n"), text); }
void PrintCutNote(void*, const char* text) { Say(stdout, Tr("  note: %s\n"), text); }

// Says "d88list: " and `format` with its values on standard error: a usage
// error, or why a file gives no listing.
D88_PRINTF(1, 2) void Problem(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  SayProblem("d88list", format, args);
  va_end(args);
}

// The files of a run, one after another, in the form the request names.
class Lister {
 public:
  explicit Lister(ListRun& listRun)
      : run(listRun), imageFile(listRun.imageFile), reader(listRun.reader) {}

  // Lists `path`, one of the run's files, and returns its status.
  int ListFile(const char* path, const Request& request, bool color);

 private:
  bool PrintTracks();
  int PrintListing(std::int32_t image);
  bool PrintCut(const PlannedCut& cut, std::int32_t image);
  int PrintPlan(std::int32_t image);
  void CloseImageFile();
  bool OpenImageFile(const char* path, std::int32_t image, char* why, std::size_t size);

  ListRun& run;
  ByteFile& imageFile;
  D88Reader& reader;
};

// Returns false when a track cannot be read.
bool Lister::PrintTracks() {
  bool read = true;
  for (std::int32_t track = 0; track < kTrackSlots; ++track) {
    const TrackModel& model = run.WalkTrack(track);
    // A walk the system broke off lists less than the track holds.
    if (model.end == TrackEnd::kUnreadable) {
      Say(stdout, Tr("  track %d: unreadable\n"), static_cast<int>(track));
      read = false;
      continue;
    }
    if (model.listed == 0) continue;
    // TRANSLATORS: the sector IDs of the track's records follow, each after
    // a space.
    Say(stdout, Tr("  track %d:"), static_cast<int>(track));
    for (std::int32_t i = 0; i < model.listed; ++i) {
      const StoredRecord& record = model.records[i];
      std::printf(" %u/%u/%u/%u", record.c, record.h, record.r, record.n);
    }
    if (model.end == TrackEnd::kStopped) Say(stdout, " (%s)", Tr(kListingStopped));
    std::putchar('\n');
  }
  return read;
}

// Lists every image, or image `image` alone.
int Lister::PrintListing(std::int32_t image) {
  int status = kStatusOk;
  const std::int32_t images = reader.GetImageCount();
  Say(stdout, Tr("images: %d\n"), static_cast<int>(images));
  for (std::int32_t index = 0; index < images; ++index) {
    if (image >= 0 && index != image) continue;
    if (!reader.SelectImage(index)) {
      // Open read this header whole, so only a failing device gets here.
      Say(stdout, Tr("image %d: unreadable\n"), static_cast<int>(index));
      status = kStatusTrouble;
      continue;
    }
    char shown[kListedNameSize];
    ListedName(reader.GetDiskName(), OutputIsUtf8(), shown);
    // TRANSLATORS: %s is the disk's name as stored, between the quotes.
    Say(stdout, Tr("image %d: \"%s\" media 0x%02X\n"), static_cast<int>(index), shown,
        static_cast<unsigned>(reader.GetMediaType()));
    if (!PrintTracks()) status = kStatusTrouble;
  }
  return status;
}

// One line for the cut, and its notes. Returns whether the cut is whole.
bool Lister::PrintCut(const PlannedCut& cut, std::int32_t image) {
  const CutReport& report = ReportCut(run, image, cut);
  char from[48];
  std::snprintf(from, sizeof from, "%d/%d/%d/%d", static_cast<int>(cut.c), static_cast<int>(cut.h),
                static_cast<int>(cut.r), static_cast<int>(cut.n));
  const char* name = cut.name;
  const char* state = Tr(report.state);
  const int sectors = static_cast<int>(report.sectors);
  const int of = static_cast<int>(report.of);
  const int track = static_cast<int>(cut.track);
  if (report.whole) {
    // TRANSLATORS: a line of the plan's table: the file's name and its
    // state (whole, short or none) in columns, the sectors it got of those
    // it asks for, the track and the sector ID, C/H/R/N, it starts at.
    Say(stdout, Tr("%-8s%-6s %2d/%-2d  track %d from %s\n"), name, state, sectors, of, track, from);
  } else if (!report.read->Takes()) {
    // TRANSLATORS: as the line of a whole file, and why it is short.
    Say(stdout, Tr("%-8s%-6s %2d/%-2d  track %d from %s: %s\n"), name, state, sectors, of, track,
        from, report.reason);
  } else {
    // TRANSLATORS: as the line of a whole file, why it is short, and how many
    // bytes at its end are zeros.
    Say(stdout, Tr("%-8s%-6s %2d/%-2d  track %d from %s: %s; the last %d bytes are zeros\n"), name,
        state, sectors, of, track, from, report.reason, static_cast<int>(report.zeros));
  }
  WriteCutNotes(run, cut, {PrintCutNote, nullptr});
  return report.whole;
}

int Lister::PrintPlan(std::int32_t image) {
  WriteHeaderNotes(reader, image, {PrintHeaderNote, nullptr});
  int status = kStatusOk;
  for (const PlannedCut& cut : BuildCutPlan().cuts) {
    if (!PrintCut(cut, image)) status = kStatusNotWhole;
  }
  return status;
}

void Lister::CloseImageFile() { run.CloseFile(); }

// Opens `path` and checks that it holds image `image` (-1: any number of
// images will do). On failure says why on standard error, and in `why`
// (`size` bytes) for the JSON listing, in English and without the file's
// name ("cannot open: REASON"), and returns false.
bool Lister::OpenImageFile(const char* path, std::int32_t image, char* why, std::size_t size) {
  ImageRequest request;
  request.image = image;
  request.mustHold = true;
  // A FIFO or a device would be waited on, and hold up the files after it.
  const ImageVerdict verdict = OpenImage(path, request, imageFile, reader);
  if (verdict.Opened()) return true;
  if (verdict.result == ImageOpen::kNotRegular && verdict.type != FileType::kDirectory) {
    std::snprintf(why, size, "is not a regular file (%s)", FileTypeName(verdict.type));
    switch (verdict.type) {
      case FileType::kFifo:
        Problem(Tr("%s is not a regular file (a FIFO)"), path);
        break;
      case FileType::kCharDevice:
        Problem(Tr("%s is not a regular file (a character device)"), path);
        break;
      case FileType::kBlockDevice:
        Problem(Tr("%s is not a regular file (a block device)"), path);
        break;
      case FileType::kSocket:
        Problem(Tr("%s is not a regular file (a socket)"), path);
        break;
      default:
        Problem(Tr("%s is not a regular file (neither a file nor a directory)"), path);
        break;
    }
  } else if (verdict.result == ImageOpen::kNotRegular || verdict.result == ImageOpen::kCannotOpen) {
    // The document's words are data: English in every language.
    const int error = verdict.result == ImageOpen::kNotRegular ? EISDIR : verdict.error;
    std::snprintf(why, size, "cannot open: %s", SystemReason(error, Language::kEnglish));
    Problem(Tr("cannot open %s: %s"), path, SystemReason(error));
  } else if (verdict.result == ImageOpen::kCannotRead) {
    std::snprintf(why, size, "cannot read: %s", SystemReason(verdict.error, Language::kEnglish));
    Problem(Tr("cannot read %s: %s"), path, SystemReason(verdict.error));
  } else {  // kNoSuchImage: a disk is not asked for
    DescribeMissingImage(reader, image, why, size);
    char said[kMaxPathSize + 128];
    DescribeMissingImage(reader, image, path, said, sizeof said);
    Problem("%s", said);
  }
  return false;
}

int Lister::ListFile(const char* path, const Request& request, bool color) {
  char why[256];
  int status = kStatusTrouble;
  run.StartFile(path);
  if (!OpenImageFile(path, request.image, why, sizeof why)) {
    if (request.json) JsonFileError(run, path, why);
  } else if (request.json) {
    status = JsonFile(run, path, request.image, request.plan ? request.planned : -1);
  } else {
    // Several files are told apart as head(1) does.
    if (request.operands > 1) {
      Say(stdout, run.headed ? "\n==> %s <==\n" : "==> %s <==\n", path);
      run.headed = true;
    }
    status = request.plan  ? PrintPlan(request.planned)
             : request.map ? WriteMap(run, request.planned, BuildCutPlan(), color, stdout)
                           : PrintListing(request.image);
  }
  if (run.troubled) status = kStatusTrouble;
  CloseImageFile();
  return status;
}

// Reads the command line into `request`; returns false with the exit status
// in `status` when the run ends here.
bool ReadRequest(int argc, char* argv[], Request& request, int& status) {
  const Program program = {"d88list", kUsage, kHelp, kStatusTrouble, kStatusTrouble};
  enum { kPlan, kMap, kJson, kImage, kColorAuto, kColorAlways, kColorNever, kOptionCount };
  Option options[kOptionCount] = {{"--plan", 0},        {"--map", 0},        {"--json", 0},
                                  {"--image", 0, true}, {"--color=auto", 0}, {"--color=always", 0},
                                  {"--color=never", 0}};
  if (!ReadCommandLine(argc, argv, program, options, kOptionCount, request.operands, status)) {
    return false;
  }
  status = program.usageError;
  if (request.operands == 0) {
    UsageError(program);
    return false;
  }
  for (const Option& option : options) {
    if (option.given > 1) {
      Problem(Tr("%s can be given only once"), option.name);
      return false;
    }
  }
  request.image = -1;
  if (options[kImage].given != 0 && !ReadNumber(options[kImage].value, request.image)) {
    Problem(Tr("--image takes an image's number, from 0, not '%s'"), options[kImage].value);
    return false;
  }
  request.plan = options[kPlan].given != 0;
  request.map = options[kMap].given != 0;
  request.json = options[kJson].given != 0;
  // The map is a picture for eyes: the JSON listing has what it shows.
  const Option* together[2] = {};
  if (request.plan && request.map) {
    together[0] = &options[kPlan];
    together[1] = &options[kMap];
  } else if (request.map && request.json) {
    together[0] = &options[kMap];
    together[1] = &options[kJson];
  } else {
    int colors = 0;
    for (int i = kColorAuto; i <= kColorNever; ++i) {
      if (options[i].given != 0 && colors < 2) together[colors++] = &options[i];
    }
    if (colors < 2) together[0] = nullptr;
  }
  if (together[0] != nullptr) {
    Problem(Tr("%s and %s cannot be given together"), together[0]->name, together[1]->name);
    return false;
  }
  // The plan reads the first image unless told otherwise.
  request.planned = request.image >= 0 ? request.image : 0;
  request.when = options[kColorAlways].given != 0  ? ColorWhen::kAlways
                 : options[kColorNever].given != 0 ? ColorWhen::kNever
                                                   : ColorWhen::kAuto;
  status = kStatusOk;
  return true;
}

}  // namespace

int D88ListMain(int argc, char* argv[]) {
  StartOutput();
  // A listing cut short by a file size limit is reported, not left behind
  // without a word.
  FailWritesPastSizeLimit();
  Request request{};
  int status = kStatusOk;
  if (!ReadRequest(argc, argv, request, status)) return status;
  run.Start();
  if (request.json) JsonBeginListing(run);
  const bool color = request.map && StartColor(request.when, stdout);
  Lister lister(run);
  for (int i = 0; i < request.operands; ++i) {
    const int fileStatus = lister.ListFile(argv[1 + i], request, color);
    if (fileStatus > status) status = fileStatus;
  }
  if (request.json) JsonEndListing(run);
  if (request.map) EndColor(stdout);
  // The listing is the product: one that did not reach its reader is a
  // failure, unless the reader took what it wanted and went.
  if (FinishOutput() == OutputEnd::kFailed) {
    const int error = errno;
    Problem(Tr("cannot write the listing: %s"), SystemReason(error));
    return kStatusTrouble;
  }
  return status;
}
