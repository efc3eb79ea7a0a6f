// The report's words, one wording for the plan report and the put-back's
// refusals: why a run of the plan stopped, naming the sector, why a file is
// no D88 disk, what a record's marks say.
//
// Each thing the report says is first a Finding, a kind and its values, and
// then worded by WordFinding alone: the text forms print the words, the JSON
// listing writes the words and the values beside them, so the two never
// disagree and another wording needs only WordFinding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diskimage/d88_identify.h"
#include "diskimage/d88_reader.h"

// What a finding is about. The comment names the kind as --json gives it
// (kFindingKinds has the names and each kind's values).
enum class FindingKind : std::uint8_t {
  kNone,  // nothing to say
  // Why a run of sectors stopped.
  kNoDiskImage,         // no_disk_image
  kSectorShort,         // sector_short
  kEndsInData,          // ends_in_data
  kOutsideTrackTable,   // outside_track_table
  kTrackAbsent,         // track_absent
  kDiskSizeOutOfReach,  // disk_size_out_of_reach
  kPastDiskSize,        // past_disk_size
  kTrackOutOfReach,     // track_out_of_reach
  kNotOnTrack,          // not_on_track
  kFirstCountZero,      // first_count_zero
  kCountZero,           // count_zero
  kTrackPastFileEnd,    // track_past_file_end
  kEndsInRecordHeader,  // ends_in_record_header
  kRunsOutOfReach,      // runs_out_of_reach
  kSizeCodeRefused,     // size_code_refused
  kNoImageSelected,     // no_image_selected
  kTrackUnreadable,     // track_unreadable
  // What is unlike a D88 disk in a file and its image.
  kTooShortForHeader,  // too_short_for_header
  kNotADisk,           // not_a_disk
  kSizesDiffer,        // sizes_differ
  kTrackInHeader,      // track_in_header
  kUnknownMedia,       // unknown_media
  kWriteProtected,     // write_protected
  // What is worth knowing of a cut.
  kOneValue,       // one_value
  kSuspectRecord,  // suspect_record
  kPastImage,      // past_image
  kMoreRecords,    // more_records
  kOtherSizeCode,  // other_size_code
};

// One thing the report says. Only the values of its kind's fields count.
struct Finding {
  FindingKind kind = FindingKind::kNone;
  std::int32_t track = 0;
  std::int32_t sector[4] = {};  // C, H, R, N
  std::int32_t record = 0;      // a record's place on its track, from 1
  std::int32_t records = 0;     // how many records a track holds
  std::int32_t sizeCode = 0;
  std::int32_t image = 0;  // the image a cut is read from
  std::int32_t into = 0;   // the image bytes lie in: -1 none, kMaxImages one past those listed
  int error = 0;           // an errno value
  unsigned value = 0;      // a byte: the one value of a cut, the media type, the write protection
  unsigned deleted = 0, status = 0;  // a record's marks
  long long bytes = 0;               // a count of bytes: a data size, bytes delivered or taken
  long long offset = 0;
  long long diskSize = 0;   // the disk size of the header, as stored
  long long diskSizes = 0;  // the disk sizes of the chain of images, added up
  long long fileSize = 0;
  char cut[16] = "";  // the name of the cut it is about
};

// The values a kind carries, each under its own name in --json.
enum class FindingField : std::uint8_t {
  kEnd,  // no more fields
  kTrack,
  kSector,  // [C, H, R, N]
  kDataSize,
  kBytes,
  kOffset,
  kDiskSize,
  kRecord,
  kSizeCode,
  kErrno,
  kFileSize,
  kDiskSizes,
  kMedia,
  kWriteProtect,
  kValue,
  kCut,  // a string
  kDeleted,
  kStatus,
  kImage,
  kInto,  // null for no image
  kRecords,
};

constexpr int kMaxFindingFields = 5;

// A kind's name and its fields, in the order --json writes them.
struct FindingKindInfo {
  FindingKind kind;
  const char* name;
  FindingField fields[kMaxFindingFields + 1];
};

// Every kind but kNone, in the order of FindingKind.
extern const FindingKindInfo kFindingKinds[];
extern const int kFindingKindCount;

// The entry of `kind` in kFindingKinds (kNone has one too: "none").
const FindingKindInfo& FindingKindOf(FindingKind kind);

// The name --json gives `field`: "track", "sector", "data_size".
const char* FindingFieldName(FindingField field);

// The number `finding` holds for `field` (not kSector, kCut). A kInto of no
// image is -1.
long long FindingNumber(const Finding& finding, FindingField field);

// Room for the words of any finding.
constexpr std::size_t kFindingTextSize = 256;

// Writes into `out` (`size` bytes, always terminated) the report's words for
// `finding`, in the run's language: "37/1/4/1 is not on track 75", "track 76
// is absent".
void WordFinding(const Finding& finding, char* out, std::size_t size);

// Why the run of sectors of size code `n` stopped at `end`, asked for
// `chunk` bytes of that sector, on the selected image of `reader`: worded,
// for example "37/1/4/1 is not on track 75" or "track 76 is absent".
Finding StopFinding(const D88Reader& reader, std::int32_t n, const RunEnd& end, std::int32_t chunk);

// "byte" for a count of 1, else "bytes": "1 byte", "2 bytes".
const char* BytesWord(long long count);

// When the file open in `reader` holds no image `image` (from 0), writes
// into `out` (`size` bytes, always terminated) what it holds instead, in
// English, to follow the file's name ("holds no disk image", "has only 2
// images"), as --json gives it, and returns true; false when it holds that
// image.
bool DescribeMissingImage(const D88Reader& reader, std::int32_t image, char* out, std::size_t size);

// The same said of the file `path` in the run's language, as a whole
// sentence: "PATH holds no disk image", "PATH has only 2 images".
bool DescribeMissingImage(const D88Reader& reader, std::int32_t image, const char* path, char* out,
                          std::size_t size);

// Why a file whose image `identity` judges is no D88 disk.
Finding NoDiskFinding(const ImageIdentity& identity);

// NoDiskFinding worded into `out` (`size` bytes, always terminated), in the
// words d88list --plan, d88put and d88split all give: "not a D88 disk
// image, by its header".
void DescribeNoDisk(const ImageIdentity& identity, char* out, std::size_t size);

// What is suspect of `record`, which cut `cut` takes bytes from, worded
// "MUS02: 37/0/4/1 has a deleted mark", "MUS02: 37/0/4/1 was read with an
// error (status 0xB0)", or "MUS02: 37/0/4/1 has a deleted mark and was read
// with an error (status 0xB0)". The report, the JSON listing and the map all
// say it so.
Finding SuspectFinding(const char* cut, const StoredRecord& record);
