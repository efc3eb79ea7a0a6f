#include "tool/lister.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "diskimage/d88_reader.h"
#include "tool/console.h"
#include "tool/cut.h"
#include "tool/cut_plan.h"
#include "tool/map_listing.h"
#include "tool/stop_reason.h"
#include "tool/terminal_color.h"

namespace {

constexpr int kStatusOk = 0;
constexpr int kStatusNotWhole = 1;
constexpr int kStatusTrouble = 2;

constexpr char kUsage[] = "Usage: d88list [--plan | --map [--color=WHEN]] IMAGE\n";
constexpr char kHelp[] =
    "Lists the disk images in the D88 file IMAGE and the sector IDs of their tracks.\n"
    "\n"
    "  --plan     say what each of d88cut's nine files gets from the first image,\n"
    "             and why a file is short or missing\n"
    "  --map      draw where the nine files lie in the first image: a line per\n"
    "             track, a character per record (the legend follows the map)\n"
    "  --color=WHEN  colour the map by block: auto (the default: on a\n"
    "             terminal, unless NO_COLOR is set), always or never\n"
    "  --         end the options, for an IMAGE whose name starts with -\n"
    "  --help     show this help\n"
    "  --version  show the version\n"
    "\n"
    "Exit status: 0 all is well, 1 a file of the plan is not whole, 2 trouble.\n";

// A 16-bit count can claim 65,535 records, and a track whose first count is
// 0 lists that many.
constexpr std::int32_t kMaxListedIds = 65535;

D88Reader reader;
std::uint8_t idBuffer[kMaxListedIds * 4];
std::uint8_t runBuffer[kTransferBufferSize];
CutRead cutRead;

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

void PrintTracks() {
  for (std::int32_t track = 0; track < kTrackSlots; ++track) {
    const std::int32_t bytes = reader.ListSectorIds(track, idBuffer, sizeof idBuffer);
    if (bytes == 0) continue;
    std::printf("  track %d:", static_cast<int>(track));
    for (std::int32_t i = 0; i < bytes; i += 4) {
      std::printf(" %u/%u/%u/%u", idBuffer[i], idBuffer[i + 1], idBuffer[i + 2], idBuffer[i + 3]);
    }
    std::putchar('\n');
  }
}

int PrintListing() {
  int status = kStatusOk;
  const std::int32_t images = reader.GetImageCount();
  std::printf("images: %d\n", static_cast<int>(images));
  for (std::int32_t index = 0; index < images; ++index) {
    if (!reader.SelectImage(index)) {
      // Open read this header whole, so only a failing device gets here.
      std::printf("image %d: unreadable\n", static_cast<int>(index));
      status = kStatusTrouble;
      continue;
    }
    std::printf("image %d: ", static_cast<int>(index));
    PrintQuoted(reader.GetDiskName());
    std::printf(" media 0x%02X\n", static_cast<unsigned>(reader.GetMediaType()));
    PrintTracks();
  }
  return status;
}

// Notes on a first image that looks unlike a D88 disk. They only explain;
// they never change the exit status.
void PrintHeaderNotes() {
  char noDisk[128];
  if (NotADiskImage(reader, noDisk, sizeof noDisk)) std::printf("note: %s\n", noDisk);
  if (reader.GetImageCount() == 0) return;
  const long long fileSize = reader.GetFileSize();
  const long long chainEnd = ImageChainEnd(reader);
  if (!reader.SelectImage(0)) return;
  const std::int32_t media = reader.GetMediaType();
  const bool sizeFits = chainEnd == fileSize;
  if (!sizeFits) {
    std::printf("note: the disk sizes add up to %lld bytes; the file holds %lld, so ", chainEnd,
                fileSize);
    if (chainEnd < fileSize) {
      const long long left = fileSize - chainEnd;
      std::printf("%lld %s %s the last image\n", left, BytesWord(left),
                  left == 1 ? "follows" : "follow");
    } else {
      const long long past = chainEnd - fileSize;
      std::printf("the last image runs %lld %s past the end of the file\n", past, BytesWord(past));
    }
  }
  for (std::int32_t track = 0; track < kTrackSlots; ++track) {
    const std::int32_t offset = reader.GetTrackOffset(track);
    if (offset > 0 && offset < kImageHeaderSize) {
      std::printf(
          "note: track %d starts at 0x%lX, inside the %d-byte header (a 160-track table "
          "puts track 0 at 0x2A0)\n",
          static_cast<int>(track), Stored(offset), kImageHeaderSize);
      break;
    }
  }
  if (!KnownMediaType(media)) {
    std::printf(
        "note: media type 0x%02X is none of 0x00 (2D), 0x10 (2DD), 0x20 (2HD), 0x30 (1D), "
        "0x40 (1DD)\n",
        static_cast<unsigned>(media));
  }
  if (reader.GetWriteProtect() != 0) {
    std::printf("note: the disk is write-protected (0x%02X at 0x1A)\n",
                static_cast<unsigned>(reader.GetWriteProtect()));
  }
}

// Notes on a track of the cut that is not laid out as the plan expects.
void PrintLayoutNotes(std::int32_t track) {
  const std::int32_t bytes = reader.ListSectorIds(track, idBuffer, sizeof idBuffer);
  const std::int32_t records = bytes / 4;
  if (records > kPlanLastSector - kPlanFirstSector + 1) {
    std::printf("  note: track %d holds %d records; the plan reads %d\n", static_cast<int>(track),
                static_cast<int>(records),
                static_cast<int>(kPlanLastSector - kPlanFirstSector + 1));
  }
  for (std::int32_t i = 0; i < bytes; i += 4) {
    const int n = idBuffer[i + 3];
    if (n != kPlanSizeCode) {
      std::printf("  note: track %d holds sectors of size code %d", static_cast<int>(track), n);
      if (n <= 23) std::printf(" (%ld bytes)", 128L << n);
      std::printf("; the plan reads %d-byte sectors\n", static_cast<int>(kPlanSectorSize));
      break;
    }
  }
}

// One line for the cut, and its notes. Returns whether the cut is whole.
bool ReportCut(const PlannedCut& cut) {
  ReadCut(reader, 0, cut, runBuffer, cutRead);
  const RunEnd& end = cutRead.end;
  const std::int32_t total = cut.skip + cut.length;
  const std::int32_t got = cutRead.got;
  const std::int32_t chunk = 128 << cut.n;
  const char* state = got == total ? "whole" : got > 0 ? "short" : "none";
  std::printf("%-8s%-6s %2d/%-2d  track %d from %d/%d/%d/%d", cut.name, state,
              static_cast<int>(got / chunk), static_cast<int>(total / chunk),
              static_cast<int>(cut.track), static_cast<int>(cut.c), static_cast<int>(cut.h),
              static_cast<int>(cut.r), static_cast<int>(cut.n));
  if (got < total) {
    char reason[256];
    DescribeCutStop(reader, cut, cutRead, reason, sizeof reason);
    std::printf(": %s", reason);
    // The cut keeps what the image delivered, the stopping sector's part
    // included; the rest of the file is zeros.
    if (cutRead.Takes()) {
      std::printf("; the last %d bytes are zeros",
                  static_cast<int>(cut.length - cutRead.fromImage));
    }
  }
  std::putchar('\n');

  if (got == total && cut.length > 0) {
    const std::uint8_t* file = cutRead.file;
    bool same = true;
    for (std::int32_t i = 1; i < cut.length && same; ++i) same = file[i] == file[0];
    if (same) {
      // These machines format with 0xE5 or 0xFF; zeros are no formatting.
      const unsigned value = file[0];
      std::printf("  note: every byte is 0x%02X%s\n", value,
                  value == 0xE5 || value == 0xFF ? ", as in an unused, freshly formatted area"
                  : value == 0x00                ? ": the block holds nothing"
                                                 : "");
    }
  }
  // A track whose first record claims 0 sectors lists what follows it, not
  // its own records: the reason line says all there is.
  const bool lastHidden = end.place.lookup == SectorLookup::kCountZero;
  for (std::int32_t track = cut.track; track <= end.track; ++track) {
    if (track == end.track && lastHidden) break;
    PrintLayoutNotes(track);
  }
  return got == total;
}

int PrintPlan() {
  PrintHeaderNotes();
  int status = kStatusOk;
  for (const PlannedCut& cut : BuildCutPlan().cuts) {
    if (!ReportCut(cut)) status = kStatusNotWhole;
  }
  return status;
}

}  // namespace

int D88ListMain(int argc, char* argv[]) {
  const Program program = {"d88list", kUsage, kHelp, kStatusTrouble, kStatusTrouble};
  enum { kPlan, kMap, kColorAuto, kColorAlways, kColorNever, kOptions };
  Option options[kOptions] = {{"--plan", 0},
                              {"--map", 0},
                              {"--color=auto", 0},
                              {"--color=always", 0},
                              {"--color=never", 0}};
  int operands = 0;
  int status = kStatusOk;
  if (!ReadCommandLine(argc, argv, program, options, kOptions, operands, status)) return status;
  const int colors =
      options[kColorAuto].given + options[kColorAlways].given + options[kColorNever].given;
  if (operands != 1 || options[kPlan].given + options[kMap].given > 1 || colors > 1)
    return UsageError(program);
  const char* path = argv[1];
  if (!reader.Open(path)) {
    const int error = errno;
    std::fputs("d88list: cannot open ", stderr);
    WriteMessage(stderr, path);
    std::fprintf(stderr, ": %s\n", std::strerror(error));
    return kStatusTrouble;
  }
  // A walk of the images that the system broke off is no file without images.
  if (reader.GetFileError() != 0) {
    const int error = reader.GetFileError();
    std::fputs("d88list: cannot read ", stderr);
    WriteMessage(stderr, path);
    std::fprintf(stderr, ": %s\n", std::strerror(error));
    reader.Close();
    return kStatusTrouble;
  }
  if (options[kMap].given != 0) {
    const ColorWhen when = options[kColorAlways].given != 0  ? ColorWhen::kAlways
                           : options[kColorNever].given != 0 ? ColorWhen::kNever
                                                             : ColorWhen::kAuto;
    const bool color = StartColor(when, stdout);
    status = WriteMap(reader, 0, BuildCutPlan(), color, stdout);
    EndColor(stdout);
  } else {
    status = options[kPlan].given != 0 ? PrintPlan() : PrintListing();
  }
  // The listing is the product: one that did not reach its reader is a
  // failure, unless the reader took what it wanted and went.
  if (FinishOutput() == OutputEnd::kFailed) {
    std::fprintf(stderr, "d88list: cannot write the listing: %s\n", std::strerror(errno));
    return kStatusTrouble;
  }
  return status;
}
