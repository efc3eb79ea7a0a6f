#include "tool/d88list/lister.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "diskimage/byte_file.h"
#include "diskimage/d88_reader.h"
#include "diskimage/file_info.h"
#include "fileio/output_file.h"
#include "tool/common/console.h"
#include "tool/common/cut_plan.h"
#include "tool/common/image_open.h"
#include "tool/common/stop_reason.h"
#include "tool/d88list/json_listing.h"
#include "tool/d88list/map_listing.h"
#include "tool/d88list/plan_report.h"
#include "tool/d88list/terminal_color.h"

namespace {

constexpr int kStatusOk = 0;
constexpr int kStatusNotWhole = 1;
constexpr int kStatusTrouble = 2;

constexpr char kUsage[] =
    "Usage: d88list [--plan | --map [--color=WHEN]] [--json] [--image N] IMAGE...\n";
constexpr char kHelp[] =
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
    "  --help       show this help\n"
    "  --version    show the version\n"
    "\n"
    "With several files, each one's output follows a line '==> IMAGE <=='.\n"
    "Exit status: 0 all is well, 1 a file of the plan is not whole, 2 trouble;\n"
    "of several files, the worst.\n";

ByteFile imageFile;
D88Reader reader;

// The name is 8-bit text from the disk: nothing but printable ASCII reaches
// the terminal as it is.
void PrintQuoted(const char* text) {
  std::putchar('"');
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    if (byte >= 0x20 && byte <= 0x7E && byte != '"' && byte != '\\') {
      std::putchar(byte);
    } else {
      std::printf("\\x%02X", byte);
    }
  }
  std::putchar('"');
}

StoredRecord records[kMaxListedRecords];

// The file being listed, and whether the system failed a read of it: a
// failing device, not a damaged disk, which makes the file's status 2.
const char* listedPath = "";
bool troubled = false;
// The tracks of the selected image already said to be unreadable: a track
// is said once, however many cuts and notes meet it.
std::int32_t toldImage = -1;
bool told[kTrackSlots];

D88_PRINTF(1, 2) void Say(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  SayProblem("d88list", format, args);
  va_end(args);
}

void SayUnreadable(std::int32_t track, int error) {
  troubled = true;
  if (reader.GetSelectedImage() != toldImage) {
    toldImage = reader.GetSelectedImage();
    std::memset(told, 0, sizeof told);
  }
  if (track >= 0 && track < kTrackSlots) {
    if (told[track]) return;
    told[track] = true;
  }
  Say("cannot read track %d of %s: %s", static_cast<int>(track), listedPath,
      std::strerror(error != 0 ? error : EIO));
}

// Returns false when a track cannot be read.
bool PrintTracks() {
  bool read = true;
  for (std::int32_t track = 0; track < kTrackSlots; ++track) {
    SectorLookup end = SectorLookup::kFound;
    const std::int32_t count = reader.ListRecords(track, records, kMaxListedRecords, &end);
    // A walk the system broke off lists less than the track holds.
    if (end == SectorLookup::kReadError) {
      SayUnreadable(track, reader.GetFileError());
      std::printf("  track %d: unreadable\n", static_cast<int>(track));
      read = false;
      continue;
    }
    if (count == 0) continue;
    std::printf("  track %d:", static_cast<int>(track));
    for (std::int32_t i = 0; i < count; ++i) {
      const StoredRecord& record = records[i];
      std::printf(" %u/%u/%u/%u", record.c, record.h, record.r, record.n);
    }
    if (end == SectorLookup::kFound) std::printf(" (%s)", kListingStopped);
    std::putchar('\n');
  }
  return read;
}

// Lists every image, or image `image` alone.
int PrintListing(std::int32_t image) {
  int status = kStatusOk;
  const std::int32_t images = reader.GetImageCount();
  std::printf("images: %d\n", static_cast<int>(images));
  for (std::int32_t index = 0; index < images; ++index) {
    if (image >= 0 && index != image) continue;
    if (!reader.SelectImage(index)) {
      // Open read this header whole, so only a failing device gets here.
      std::printf("image %d: unreadable\n", static_cast<int>(index));
      status = kStatusTrouble;
      continue;
    }
    std::printf("image %d: ", static_cast<int>(index));
    PrintQuoted(reader.GetDiskName());
    std::printf(" media 0x%02X\n", static_cast<unsigned>(reader.GetMediaType()));
    if (!PrintTracks()) status = kStatusTrouble;
  }
  return status;
}

void PrintHeaderNote(const char* text) { std::printf("note: %s\n", text); }
void PrintCutNote(const char* text) { std::printf("  note: %s\n", text); }

// One line for the cut, and its notes. Returns whether the cut is whole.
bool PrintCut(const PlannedCut& cut, std::int32_t image) {
  const CutReport& report = ReportCut(reader, image, cut, SayUnreadable);
  std::printf("%-8s%-6s %2d/%-2d  track %d from %d/%d/%d/%d", cut.name, report.state,
              static_cast<int>(report.sectors), static_cast<int>(report.of),
              static_cast<int>(cut.track), static_cast<int>(cut.c), static_cast<int>(cut.h),
              static_cast<int>(cut.r), static_cast<int>(cut.n));
  if (!report.whole) {
    std::printf(": %s", report.reason);
    if (report.read->Takes()) {
      std::printf("; the last %d bytes are zeros", static_cast<int>(report.zeros));
    }
  }
  std::putchar('\n');
  WriteCutNotes(reader, cut, PrintCutNote, SayUnreadable);
  return report.whole;
}

int PrintPlan(std::int32_t image) {
  WriteHeaderNotes(reader, image, PrintHeaderNote);
  int status = kStatusOk;
  for (const PlannedCut& cut : BuildCutPlan().cuts) {
    if (!PrintCut(cut, image)) status = kStatusNotWhole;
  }
  return status;
}

// Says on standard error why `path` gives no listing, as "d88list: "
// `what` PATH `rest` (`what` empty or ending in a space, `rest` starting
// with ":" or a space), and the same in `why` without the program's name
// and the path, for the JSON listing: "cannot open: REASON".
void SayWhy(const char* path, const char* what, const char* rest, char* why, std::size_t size) {
  std::fprintf(stderr, "d88list: %s", what);
  WriteMessage(stderr, path);
  std::fprintf(stderr, "%s\n", rest);
  const std::size_t length = std::strlen(what);
  std::snprintf(why, size, "%.*s%s", static_cast<int>(length > 0 ? length - 1 : 0), what,
                rest[0] == ' ' ? rest + 1 : rest);
}

void CloseImageFile() {
  reader.Close();
  imageFile.Close();
}

// Opens `path` and checks that it holds image `image` (-1: any number of
// images will do). On failure says why, and returns false.
bool OpenImageFile(const char* path, std::int32_t image, char* why, std::size_t size) {
  ImageRequest request;
  request.image = image;
  request.mustHold = true;
  // A FIFO or a device would be waited on, and hold up the files after it.
  const ImageVerdict verdict = OpenImage(path, request, imageFile, reader);
  if (verdict.Opened()) return true;
  char reason[160];
  if (verdict.result == ImageOpen::kNotRegular && verdict.type != FileType::kDirectory) {
    std::snprintf(reason, sizeof reason, " is not a regular file (%s)", FileTypeName(verdict.type));
    SayWhy(path, "", reason, why, size);
  } else if (verdict.result == ImageOpen::kNotRegular || verdict.result == ImageOpen::kCannotOpen) {
    std::snprintf(reason, sizeof reason, ": %s",
                  std::strerror(verdict.result == ImageOpen::kNotRegular ? EISDIR : verdict.error));
    SayWhy(path, "cannot open ", reason, why, size);
  } else if (verdict.result == ImageOpen::kCannotRead) {
    std::snprintf(reason, sizeof reason, ": %s", std::strerror(verdict.error));
    SayWhy(path, "cannot read ", reason, why, size);
  } else {  // kNoSuchImage: a disk is not asked for
    char missing[64];
    DescribeMissingImage(reader, image, missing, sizeof missing);
    std::snprintf(reason, sizeof reason, " %s", missing);
    SayWhy(path, "", reason, why, size);
  }
  return false;
}

}  // namespace

int D88ListMain(int argc, char* argv[]) {
  // A listing cut short by a file size limit is reported, not left behind
  // without a word.
  FailWritesPastSizeLimit();
  const Program program = {"d88list", kUsage, kHelp, kStatusTrouble, kStatusTrouble};
  enum { kPlan, kMap, kJson, kImage, kColorAuto, kColorAlways, kColorNever, kOptionCount };
  Option options[kOptionCount] = {{"--plan", 0},        {"--map", 0},        {"--json", 0},
                                  {"--image", 0, true}, {"--color=auto", 0}, {"--color=always", 0},
                                  {"--color=never", 0}};
  int operands = 0;
  int status = kStatusOk;
  if (!ReadCommandLine(argc, argv, program, options, kOptionCount, operands, status)) {
    return status;
  }
  for (const Option& option : options) {
    if (option.given > 1) return UsageError(program);
  }
  std::int32_t image = -1;
  if (operands == 0 || (options[kImage].given != 0 && !ReadNumber(options[kImage].value, image))) {
    return UsageError(program);
  }
  const bool plan = options[kPlan].given != 0;
  const bool map = options[kMap].given != 0;
  const bool json = options[kJson].given != 0;
  const int colors =
      options[kColorAuto].given + options[kColorAlways].given + options[kColorNever].given;
  // The map is a picture for eyes: the JSON listing has what it shows.
  if ((plan && map) || (map && json) || colors > 1) return UsageError(program);
  // The plan reads the first image unless told otherwise.
  const std::int32_t planned = image >= 0 ? image : 0;
  if (json) JsonBeginListing();
  const ColorWhen when = options[kColorAlways].given != 0  ? ColorWhen::kAlways
                         : options[kColorNever].given != 0 ? ColorWhen::kNever
                                                           : ColorWhen::kAuto;
  const bool color = map && StartColor(when, stdout);
  bool headed = false;
  for (int i = 0; i < operands; ++i) {
    const char* path = argv[1 + i];
    char why[256];
    int fileStatus = kStatusTrouble;
    listedPath = path;
    troubled = false;
    toldImage = -1;
    if (!OpenImageFile(path, image, why, sizeof why)) {
      if (json) JsonFileError(path, why);
    } else if (json) {
      fileStatus = JsonFile(reader, path, image, plan ? planned : -1, SayUnreadable);
    } else {
      // Several files are told apart as head(1) does.
      if (operands > 1) {
        std::fputs(headed ? "\n==> " : "==> ", stdout);
        WriteMessage(stdout, path);
        std::fputs(" <==\n", stdout);
        headed = true;
      }
      fileStatus = plan  ? PrintPlan(planned)
                   : map ? WriteMap(reader, planned, BuildCutPlan(), color, stdout, SayUnreadable)
                         : PrintListing(image);
    }
    if (troubled) fileStatus = kStatusTrouble;
    CloseImageFile();
    if (fileStatus > status) status = fileStatus;
  }
  if (json) JsonEndListing();
  if (map) EndColor(stdout);
  // The listing is the product: one that did not reach its reader is a
  // failure, unless the reader took what it wanted and went.
  if (FinishOutput() == OutputEnd::kFailed) {
    std::fprintf(stderr, "d88list: cannot write the listing: %s\n", std::strerror(errno));
    return kStatusTrouble;
  }
  return status;
}
