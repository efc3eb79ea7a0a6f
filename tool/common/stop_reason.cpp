/*
 * Turns the ways a run of sectors, a file or a cut can be out of the ordinary into Finding values,
 * and those values into sentences in the run's language. Builders such as StopFinding,
 * NoDiskFinding and SuspectFinding set a kind and the values that go with it; WordFinding later
 * chooses the sentence by that kind and reads the same values. kFindingKinds lists the fields each
 * kind carries, so the builder, the table row and the wording of a kind have to agree. Words go
 * into the caller's buffer and are cut short where it is full. DescribeMissingImage makes no
 * Finding and words its answer straight from the reader.
 */
#include "tool/common/stop_reason.h"

#include <cstdarg>
#include <cstdio>

#include "diskimage/d88_format.h"
#include "tool/common/console.h"
#include "tool/common/cut_plan.h"
#include "tool/common/words.h"

using Field = FindingField;

// A row's position is its key: FindingKindOf looks up a kind at its value minus 1. Field slots a
// row leaves out are zero, which is Field::kEnd, so code that walks the fields stops there. The
// array has one slot more than kMaxFindingFields, which leaves an end mark even after the five
// fields of kPastImage.
constexpr FindingKindInfo kFindingKinds[] = {
    {FindingKind::kNoDiskImage, "no_disk_image", {}},
    {FindingKind::kSectorShort, "sector_short", {Field::kSector, Field::kDataSize}},
    {FindingKind::kEndsInData, "ends_in_data", {Field::kSector, Field::kBytes}},
    {FindingKind::kOutsideTrackTable, "outside_track_table", {Field::kTrack}},
    {FindingKind::kTrackAbsent, "track_absent", {Field::kTrack}},
    {FindingKind::kDiskSizeOutOfReach, "disk_size_out_of_reach", {Field::kTrack, Field::kDiskSize}},
    {FindingKind::kPastDiskSize,
     "past_disk_size",
     {Field::kTrack, Field::kOffset, Field::kDiskSize}},
    {FindingKind::kTrackOutOfReach, "track_out_of_reach", {Field::kTrack, Field::kOffset}},
    {FindingKind::kNotOnTrack, "not_on_track", {Field::kSector, Field::kTrack}},
    {FindingKind::kFirstCountZero, "first_count_zero", {Field::kTrack}},
    {FindingKind::kCountZero, "count_zero", {Field::kTrack, Field::kRecord, Field::kSector}},
    {FindingKind::kTrackPastFileEnd, "track_past_file_end", {Field::kTrack, Field::kOffset}},
    {FindingKind::kEndsInRecordHeader, "ends_in_record_header", {Field::kTrack, Field::kSector}},
    {FindingKind::kRunsOutOfReach, "runs_out_of_reach", {Field::kTrack, Field::kSector}},
    {FindingKind::kSizeCodeRefused, "size_code_refused", {Field::kSizeCode}},
    {FindingKind::kNoImageSelected, "no_image_selected", {}},
    {FindingKind::kTrackUnreadable, "track_unreadable", {Field::kTrack, Field::kErrno}},
    {FindingKind::kTooShortForHeader, "too_short_for_header", {Field::kFileSize}},
    {FindingKind::kNotADisk, "not_a_disk", {}},
    {FindingKind::kSizesDiffer, "sizes_differ", {Field::kDiskSizes, Field::kFileSize}},
    {FindingKind::kTrackInHeader, "track_in_header", {Field::kTrack, Field::kOffset}},
    {FindingKind::kUnknownMedia, "unknown_media", {Field::kMedia}},
    {FindingKind::kWriteProtected, "write_protected", {Field::kWriteProtect}},
    {FindingKind::kOneValue, "one_value", {Field::kValue}},
    {FindingKind::kSuspectRecord,
     "suspect_record",
     {Field::kCut, Field::kSector, Field::kDeleted, Field::kStatus}},
    {FindingKind::kPastImage,
     "past_image",
     {Field::kCut, Field::kBytes, Field::kSector, Field::kImage, Field::kInto}},
    {FindingKind::kMoreRecords, "more_records", {Field::kTrack, Field::kRecords}},
    {FindingKind::kOtherSizeCode, "other_size_code", {Field::kTrack, Field::kSizeCode}},
};
// Counted from the table, so a new row needs no change here. A constexpr object has internal
// linkage by default; the extern declarations in the header are what let other sources link to
// this count and to the table.
constexpr int kFindingKindCount = sizeof kFindingKinds / sizeof *kFindingKinds;

namespace {

// Row 0 must hold the kind of value 1, because kNone has the value 0 and no row. This sees a row
// out of place or left out in the middle, but not one missing at the end, which the second
// assertion below catches.
constexpr bool InKindOrder() {
  for (int i = 0; i < kFindingKindCount; ++i) {
    if (static_cast<int>(kFindingKinds[i].kind) != i + 1) return false;
  }
  return true;
}
static_assert(InKindOrder(), "kFindingKinds lists the kinds in the order of FindingKind");
// Kinds count from 1, so the value of the last one equals the number of rows. A kind added after
// kOtherSizeCode has to take its place in this line, or a forgotten row would go unnoticed.
static_assert(static_cast<int>(FindingKind::kOtherSizeCode) == kFindingKindCount,
              "a name for every kind");

// Kept out of kFindingKinds so that the table can start at the kind of value 1. It has static
// lifetime, so FindingKindOf can return a reference to it.
constexpr FindingKindInfo kNoFinding = {FindingKind::kNone, "none", {}};

// Indexed by the value of a FindingField, so the names must stand in the order of that enum; the
// empty first one belongs to kEnd. The assertion below compares only the number of names, so two
// swapped names would still compile and label values wrongly.
constexpr const char* kFieldNames[] = {
    "",       "track",     "sector",  "data_size", "bytes",      "offset", "disk_size",
    "record", "size_code", "errno",   "file_size", "disk_sizes", "media",  "write_protect",
    "value",  "cut",       "deleted", "status",    "image",      "into",   "records",
};
static_assert(sizeof kFieldNames / sizeof *kFieldNames ==
                  static_cast<std::size_t>(FindingField::kRecords) + 1,
              "a name for every field");

// Text appended to a fixed buffer, cut short where it would overflow.
class Text {
 public:
  // Terminates the buffer at once, so it holds an empty string even when nothing is ever added.
  // With a capacity of 0 nothing is written.
  Text(char* buffer, std::size_t capacity) : out(buffer), size(capacity) {
    if (size > 0) out[0] = '\0';
  }

  // The attribute's numbers count the hidden `this` as argument 1, which makes the format 2 and
  // the first value 3.
  D88_PRINTF(2, 3) void Add(const char* format, ...) {
    // Once the buffer is full later calls do nothing. The test also keeps `size - used` below from
    // wrapping round to a huge room.
    if (used >= size) return;
    va_list args;
    va_start(args, format);
    const int wrote = FormatText(out + used, size - used, format, args);
    va_end(args);
    // A negative result must not reach the cast, where it would become an enormous length.
    if (wrote > 0) used += static_cast<std::size_t>(wrote);
  }

 private:
  char* out;
  std::size_t size;
  // Where the next Add starts writing; `size` stays the whole capacity, not the room left.
  std::size_t used = 0;
};

// The sector a finding names, as the report writes an ID: "0/0/2/1".
struct IdText {
  // The text lives inside the object, so `IdText(finding).text` written as an argument lasts until
  // that whole call is done. A pointer kept from such a temporary would dangle after the
  // statement.
  explicit IdText(const Finding& finding) {
    std::snprintf(text, sizeof text, "%d/%d/%d/%d", static_cast<int>(finding.sector[0]),
                  static_cast<int>(finding.sector[1]), static_cast<int>(finding.sector[2]),
                  static_cast<int>(finding.sector[3]));
  }
  // Room for the longest case: four 32-bit numbers of up to 11 characters with their signs, three
  // slashes and the terminator, 44 + 3 + 1 = 48.
  char text[48];
};

// A finding of `kind` on `track` that names the sector of size code `n` the
// run stopped at.
Finding AtSector(FindingKind kind, std::int32_t n, const RunEnd& end) {
  Finding finding;
  finding.kind = kind;
  finding.track = end.track;
  finding.sector[0] = end.c;
  finding.sector[1] = end.h;
  finding.sector[2] = end.r;
  // C, H and R come from where the run ended, but N is the size code the run asked for, handed in
  // by the caller.
  finding.sector[3] = n;
  return finding;
}

}  // namespace

// kNone gives index -1 and a value past the last kind gives an index past the table; both get
// kNoFinding instead of a read outside the array. kSectorShort, of value 2, gives row 1.
const FindingKindInfo& FindingKindOf(FindingKind kind) {
  const int index = static_cast<int>(kind) - 1;
  return index >= 0 && index < kFindingKindCount ? kFindingKinds[index] : kNoFinding;
}

// The index is not checked, so `field` must be one of the enumerators; kEnd gives an empty string.
const char* FindingFieldName(FindingField field) {
  return kFieldNames[static_cast<std::size_t>(field)];
}

// Some fields share a member: the data size and the byte count both read `bytes`, and the media
// type, write protection and single value all read `value`. Which one is meant follows from the
// finding's kind, so ask only for fields listed in its row of kFindingKinds.
long long FindingNumber(const Finding& finding, FindingField field) {
  switch (field) {
    case Field::kTrack:
      return finding.track;
    case Field::kDataSize:
    case Field::kBytes:
      return finding.bytes;
    case Field::kOffset:
      return finding.offset;
    case Field::kDiskSize:
      return finding.diskSize;
    case Field::kRecord:
      return finding.record;
    case Field::kSizeCode:
      return finding.sizeCode;
    case Field::kErrno:
      return finding.error;
    case Field::kFileSize:
      return finding.fileSize;
    case Field::kDiskSizes:
      return finding.diskSizes;
    case Field::kMedia:
    case Field::kWriteProtect:
    case Field::kValue:
      return finding.value;
    case Field::kDeleted:
      return finding.deleted;
    case Field::kStatus:
      return finding.status;
    case Field::kImage:
      return finding.image;
    case Field::kInto:
      return finding.into;
    case Field::kRecords:
      return finding.records;
    // These have no single number: a sector is four, a cut is a string and kEnd is a mark. Naming
    // them instead of using a default lets a compiler that checks switches warn about a new field
    // with no case.
    case Field::kEnd:
    case Field::kSector:
    case Field::kCut:
      break;
  }
  return 0;
}

// Why a run stopped.
bool WordStop(const Finding& finding, Text& text) {
  // Cast because the formats use %d, which takes an int, and std::int32_t need not be that type.
  const int track = static_cast<int>(finding.track);
  // Each case adds one sentence and returns true. False means the kind belongs to another group
  // and `text` is untouched, so WordFinding can go on to the next function.
  switch (finding.kind) {
    case FindingKind::kNoDiskImage:
      text.Add(Tr("the file holds no disk image"));
      return true;
    case FindingKind::kSectorShort:
      // TRANSLATORS: %s is a sector's ID, C/H/R/N, as "0/0/2/1".
      text.Add(Tr("%s holds only %lld bytes"), IdText(finding).text, finding.bytes);
      return true;
    case FindingKind::kEndsInData:
      // TRANSLATORS: %s is a sector's ID, C/H/R/N, as "0/0/2/1".
      text.Add(Tr("%s: the file ends inside its data, after %lld bytes"), IdText(finding).text,
               finding.bytes);
      return true;
    case FindingKind::kOutsideTrackTable:
      text.Add(Tr("track %d is outside the track table"), track);
      return true;
    case FindingKind::kTrackAbsent:
      text.Add(Tr("track %d is absent"), track);
      return true;
    case FindingKind::kDiskSizeOutOfReach:
      // %llX takes an unsigned long long while Finding keeps sizes and offsets signed, hence the
      // casts here and below.
      text.Add(Tr("track %d: the disk size 0x%llX is out of reach"), track,
               static_cast<unsigned long long>(finding.diskSize));
      return true;
    case FindingKind::kPastDiskSize:
      text.Add(Tr("track %d starts at 0x%llX, past the disk size 0x%llX"), track,
               static_cast<unsigned long long>(finding.offset),
               static_cast<unsigned long long>(finding.diskSize));
      return true;
    case FindingKind::kTrackOutOfReach:
      text.Add(Tr("track %d starts at 0x%llX, out of reach"), track,
               static_cast<unsigned long long>(finding.offset));
      return true;
    case FindingKind::kNotOnTrack:
      // TRANSLATORS: %s is a sector's ID, C/H/R/N, as "0/0/2/1".
      text.Add(Tr("%s is not on track %d"), IdText(finding).text, track);
      return true;
    case FindingKind::kFirstCountZero:
      text.Add(Tr("track %d's first record claims 0 sectors"), track);
      return true;
    case FindingKind::kCountZero:
      // TRANSLATORS: a record's count of the sectors on its track is 0; the
      // second %d is the record's place on the track, from 1, and %s the ID
      // of the sector looked for, C/H/R/N.
      text.Add(Tr("track %d's record %d claims 0 sectors, before %s"), track,
               static_cast<int>(finding.record), IdText(finding).text);
      return true;
    case FindingKind::kTrackPastFileEnd:
      text.Add(Tr("track %d starts at 0x%llX, past the end of the file"), track,
               static_cast<unsigned long long>(finding.offset));
      return true;
    case FindingKind::kEndsInRecordHeader:
      // TRANSLATORS: %s is the ID of the sector looked for, C/H/R/N.
      text.Add(Tr("the file ends inside a record header of track %d, before %s"), track,
               IdText(finding).text);
      return true;
    case FindingKind::kRunsOutOfReach:
      // TRANSLATORS: %s is the ID of the sector looked for, C/H/R/N.
      text.Add(Tr("track %d runs out of reach, past 2 GiB, before %s"), track,
               IdText(finding).text);
      return true;
    case FindingKind::kSizeCodeRefused:
      text.Add(Tr("size code %d is refused"), static_cast<int>(finding.sizeCode));
      return true;
    case FindingKind::kNoImageSelected:
      text.Add(Tr("no disk image is selected"));
      return true;
    // The finding carries the error number, and it becomes words only here, so a listing can still
    // give the number itself.
    case FindingKind::kTrackUnreadable:
      // TRANSLATORS: %s is the system's reason.
      text.Add(Tr("track %d cannot be read: %s"), track, SystemReason(finding.error));
      return true;
    default:
      return false;
  }
}

// What a file's header notes say.
bool WordFileNote(const Finding& finding, Text& text) {
  const int track = static_cast<int>(finding.track);
  switch (finding.kind) {
    case FindingKind::kTooShortForHeader: {
      // The size both chooses between the two forms and is printed. One argument list serves both,
      // so they must take the same values in the same order.
      const long long fileSize = finding.fileSize;
      text.Add(
          TrPlural(
              "not a D88 disk image: the file's %lld byte is fewer than a %d-byte image header",
              "not a D88 disk image: the file's %lld bytes are fewer than a %d-byte image "
              "header",
              fileSize),
          fileSize, kImageHeaderSize);
      return true;
    }
    case FindingKind::kNotADisk:
      text.Add(Tr("not a D88 disk image, by its header"));
      return true;
    case FindingKind::kSizesDiffer:
      // The smaller is taken from the larger, so the count is never negative: disk sizes of 1000
      // in a file of 1001 leave 1 byte after the last image, and in a file of 900 the image runs
      // 100 bytes past the end. Equal sizes would be worded as 0 bytes past the end, so this kind
      // is for sizes that differ.
      if (finding.diskSizes < finding.fileSize) {
        const long long left = finding.fileSize - finding.diskSizes;
        text.Add(TrPlural("the disk sizes add up to %lld bytes; the file holds %lld, so %lld byte "
                          "follows the last image",
                          "the disk sizes add up to %lld bytes; the file holds %lld, so %lld bytes "
                          "follow the last image",
                          left),
                 finding.diskSizes, finding.fileSize, left);
      } else {
        const long long past = finding.diskSizes - finding.fileSize;
        text.Add(TrPlural("the disk sizes add up to %lld bytes; the file holds %lld, so the last "
                          "image runs %lld byte past the end of the file",
                          "the disk sizes add up to %lld bytes; the file holds %lld, so the last "
                          "image runs %lld bytes past the end of the file",
                          past),
                 finding.diskSizes, finding.fileSize, past);
      }
      return true;
    // The 0x2A0 in the sentence is 672: the 0x20 bytes before the track table, then 160 offsets of
    // 4 bytes each.
    case FindingKind::kTrackInHeader:
      text.Add(
          Tr("track %d starts at 0x%llX, inside the %d-byte header (a 160-track table puts track 0 "
             "at 0x2A0)"),
          track, static_cast<unsigned long long>(finding.offset), kImageHeaderSize);
      return true;
    // The known media types are spelled out in the sentence, so a new one has to be added there
    // too, and in its translations.
    case FindingKind::kUnknownMedia:
      text.Add(Tr("media type 0x%02X is none of 0x00 (2D), 0x10 (2DD), 0x20 (2HD), 0x30 (1D), 0x40 "
                  "(1DD)"),
               finding.value);
      return true;
    case FindingKind::kWriteProtected:
      text.Add(Tr("the disk is write-protected (0x%02X at 0x1A)"), finding.value);
      return true;
    default:
      return false;
  }
}

// What a cut's notes say.
bool WordCutNote(const Finding& finding, Text& text) {
  const int track = static_cast<int>(finding.track);
  switch (finding.kind) {
    case FindingKind::kOneValue: {
      // These machines format with 0xE5 or 0xFF; zeros are no formatting.
      const unsigned value = finding.value;
      if (value == 0xE5 || value == 0xFF) {
        text.Add(Tr("every byte is 0x%02X, as in an unused, freshly formatted area"), value);
      } else if (value == 0x00) {
        text.Add(Tr("every byte is 0x%02X: the block holds nothing"), value);
      } else {
        text.Add(Tr("every byte is 0x%02X"), value);
      }
      return true;
    }
    case FindingKind::kSuspectRecord:
      // The last branch takes it that `status` is not 0. A record with neither mark would be said
      // to have an error of status 0x00, so this finding is to be made only for a record with at
      // least one of them.
      if (finding.deleted != 0 && finding.status != 0) {
        // TRANSLATORS: the first %s is a file's name (MUS02), the second the
        // ID of a sector it takes bytes from, C/H/R/N; so the next two.
        text.Add(Tr("%s: %s has a deleted mark and was read with an error (status 0x%02X)"),
                 finding.cut, IdText(finding).text, finding.status);
      } else if (finding.deleted != 0) {
        text.Add(Tr("%s: %s has a deleted mark"), finding.cut, IdText(finding).text);
      } else {
        text.Add(Tr("%s: %s was read with an error (status 0x%02X)"), finding.cut,
                 IdText(finding).text, finding.status);
      }
      return true;
    case FindingKind::kPastImage: {
      const long long bytes = finding.bytes;
      const int image = static_cast<int>(finding.image);
      // Must be tested before `>= 0`, which kMaxImages passes too: it stands for any image beyond
      // those listed and would otherwise be printed as an image number. The -1 for no image falls
      // through to the last branch.
      if (finding.into == kMaxImages) {
        // TRANSLATORS: the first %s is a file's name (MUS02), the second the
        // ID of the sector the bytes start in, C/H/R/N; images count from
        // 0; so the next two.
        text.Add(TrPlural("%s: %lld byte, from %s on, lies in an image past the first %d, past "
                          "the end of image %d",
                          "%s: %lld bytes, from %s on, lie in an image past the first %d, past "
                          "the end of image %d",
                          bytes),
                 finding.cut, bytes, IdText(finding).text, kMaxImages, image);
      } else if (finding.into >= 0) {
        text.Add(TrPlural("%s: %lld byte, from %s on, lies in image %d, past the end of image %d",
                          "%s: %lld bytes, from %s on, lie in image %d, past the end of image %d",
                          bytes),
                 finding.cut, bytes, IdText(finding).text, static_cast<int>(finding.into), image);
      } else {
        text.Add(TrPlural("%s: %lld byte, from %s on, lies in no image, past the end of image %d",
                          "%s: %lld bytes, from %s on, lie in no image, past the end of image %d",
                          bytes),
                 finding.cut, bytes, IdText(finding).text, image);
      }
      return true;
    }
    case FindingKind::kMoreRecords:
      // The first and last sector of the plan are both read, hence the + 1.
      text.Add(Tr("track %d holds %d records; the plan reads %d"), track,
               static_cast<int>(finding.records), kPlanLastSector - kPlanFirstSector + 1);
      return true;
    case FindingKind::kOtherSizeCode: {
      const int n = static_cast<int>(finding.sizeCode);
      // A sector holds 128 << n bytes: 256 for code 1, 1024 for code 3. Since 128 is 2 to the 7th,
      // code 23 gives 2 to the 30th, the last that fits a 32-bit long, which Windows has. Larger
      // codes are worded without a byte count.
      if (n <= 23) {
        text.Add(Tr("track %d holds sectors of size code %d (%ld bytes); the plan reads %d-byte "
                    "sectors"),
                 track, n, 128L << n, static_cast<int>(kPlanSectorSize));
      } else {
        text.Add(Tr("track %d holds sectors of size code %d; the plan reads %d-byte sectors"),
                 track, n, static_cast<int>(kPlanSectorSize));
      }
      return true;
    }
    default:
      return false;
  }
}

// The three functions share the kinds out among them, so at most one adds a sentence, and a new
// kind needs a case in just one. kNone matches none of them and leaves the empty string that
// Text's constructor wrote.
void WordFinding(const Finding& finding, char* out, std::size_t size) {
  Text text(out, size);
  if (!WordStop(finding, text) && !WordFileNote(finding, text)) WordCutNote(finding, text);
}

// Translates the lookup result of the place where the run ended into a kind. Offsets and sizes are
// read from `reader` now, not from `end`, so the image the run read must still be the selected
// one.
Finding StopFinding(const D88Reader& reader, std::int32_t n, const RunEnd& end,
                    std::int32_t chunk) {
  Finding finding;
  finding.track = end.track;
  // Tested before the lookup, so that a file without images is said to hold none, rather than to
  // have none selected or to lack a track.
  if (reader.GetImageCount() == 0) {
    finding.kind = FindingKind::kNoDiskImage;
    return finding;
  }
  switch (end.place.lookup) {
    case SectorLookup::kFound:
      // The sector was found, so its data is what ran out. With a `chunk` of 256, a record holding
      // 128 bytes is too short, and 128 is reported. A record that holds enough means the file
      // ended inside the data, and the count is then what the run delivered.
      if (end.place.dataSize < chunk) {
        finding = AtSector(FindingKind::kSectorShort, n, end);
        finding.bytes = end.place.dataSize;
      } else {
        finding = AtSector(FindingKind::kEndsInData, n, end);
        finding.bytes = end.delivered;
      }
      return finding;
    case SectorLookup::kNoTrack:
      finding.kind = FindingKind::kOutsideTrackTable;
      return finding;
    case SectorLookup::kTrackAbsent:
      finding.kind = FindingKind::kTrackAbsent;
      return finding;
    case SectorLookup::kTrackOutside: {
      const std::int32_t offset = reader.GetTrackOffset(end.track);
      const std::int32_t diskSize = reader.GetDiskSize();
      finding.offset = static_cast<long long>(Stored(offset));
      finding.diskSize = static_cast<long long>(Stored(diskSize));
      // The tests use the signed values, while the finding gets them as Stored gives them. A
      // negative disk size has to be caught first, since every offset from 0 up would look past
      // it. An offset of 2000 with a disk size of 1000 is past the disk size; a negative offset is
      // not greater than a valid size and so ends as out of reach.
      finding.kind = diskSize < 0        ? FindingKind::kDiskSizeOutOfReach
                     : offset > diskSize ? FindingKind::kPastDiskSize
                                         : FindingKind::kTrackOutOfReach;
      return finding;
    }
    case SectorLookup::kNotOnTrack:
      return AtSector(FindingKind::kNotOnTrack, n, end);
    case SectorLookup::kCountZero:
      // The place counts records from 0. When the first one already claims no sectors, the track
      // alone is named; a later one is given with the sector looked for and counted from 1, so
      // place 2 is reported as record 3.
      if (end.place.record == 0) {
        finding.kind = FindingKind::kFirstCountZero;
      } else {
        finding = AtSector(FindingKind::kCountZero, n, end);
        finding.record = end.place.record + 1;
      }
      return finding;
    case SectorLookup::kFileEnds: {
      const std::int32_t offset = reader.GetTrackOffset(end.track);
      // The offset counts from the start of the image the run read.
      const long long start = reader.GetImageOffset(reader.GetSelectedImage());
      // The sum is made in long long, as an image's start plus an offset may not fit 32 bits. With
      // an image at 1000, an offset of 700 and a file of 1700 bytes, the track would begin exactly
      // at the end, where no byte is left, so it counts as past it. With 1701 bytes, or at a later
      // record, the track did begin and the file ends inside a record header.
      if (end.place.record == 0 && start + static_cast<long long>(offset) >= reader.GetFileSize()) {
        finding.kind = FindingKind::kTrackPastFileEnd;
        finding.offset = static_cast<long long>(Stored(offset));
      } else {
        finding = AtSector(FindingKind::kEndsInRecordHeader, n, end);
      }
      return finding;
    }
    case SectorLookup::kRecordOutOfReach:
      return AtSector(FindingKind::kRunsOutOfReach, n, end);
    case SectorLookup::kRefused:
      finding.kind = FindingKind::kSizeCodeRefused;
      finding.sizeCode = n;
      return finding;
    case SectorLookup::kNoImage:
      finding.kind = FindingKind::kNoImageSelected;
      return finding;
    case SectorLookup::kReadError:
      finding.kind = FindingKind::kTrackUnreadable;
      finding.error = end.error;
      return finding;
  }
  // Reached only with a lookup value that has no case above; the kind is then still kNone, which
  // words as an empty string.
  return finding;
}

// English only, not passed through Tr; 0 takes the plural.
const char* BytesWord(long long count) { return count == 1 ? "byte" : "bytes"; }

// Every verdict but kNoHeader becomes kNotADisk, a good one too, so call this only once `identity`
// has been judged to be no disk.
Finding NoDiskFinding(const ImageIdentity& identity) {
  Finding finding;
  if (identity.verdict == HeaderVerdict::kNoHeader) {
    finding.kind = FindingKind::kTooShortForHeader;
    finding.fileSize = identity.fileSize;
  } else {
    finding.kind = FindingKind::kNotADisk;
  }
  return finding;
}

void DescribeNoDisk(const ImageIdentity& identity, char* out, std::size_t size) {
  WordFinding(NoDiskFinding(identity), out, size);
}

Finding SuspectFinding(const char* cut, const StoredRecord& record) {
  Finding finding;
  finding.kind = FindingKind::kSuspectRecord;
  // Copied into the finding's own array and cut to 15 characters and the terminator, so the
  // finding does not depend on `cut` after the return.
  std::snprintf(finding.cut, sizeof finding.cut, "%s", cut);
  finding.sector[0] = record.c;
  finding.sector[1] = record.h;
  finding.sector[2] = record.r;
  finding.sector[3] = record.n;
  finding.deleted = record.deleted;
  finding.status = record.status;
  return finding;
}

bool DescribeMissingImage(const D88Reader& reader, std::int32_t image, char* out,
                          std::size_t size) {
  const std::int32_t images = reader.GetImageCount();
  // Images count from 0: with 2 images, 0 and 1 are there and 2 is the first one missing. `out` is
  // left as it was when the image exists.
  if (image < images) return false;
  if (images == 0) {
    std::snprintf(out, size, "holds no disk image");
  } else {
    std::snprintf(out, size, "has only %d image%s", static_cast<int>(images),
                  images == 1 ? "" : "s");
  }
  return true;
}

bool DescribeMissingImage(const D88Reader& reader, std::int32_t image, const char* path, char* out,
                          std::size_t size) {
  const std::int32_t images = reader.GetImageCount();
  if (image < images) return false;
  // Made only after the image is known to be missing, because its constructor empties `out`; on
  // false the caller's buffer keeps what it held.
  Text text(out, size);
  if (images == 0) {
    text.Add(Tr("%s holds no disk image"), path);
  } else {
    // Whole sentences for each form, not an added "s" as in the overload above, because other
    // languages build their plurals differently.
    text.Add(TrPlural("%s has only %d image", "%s has only %d images", images), path,
             static_cast<int>(images));
  }
  return true;
}
