// Reads sectors by ID from the disk images of a D88 file (layout in
// d88_format.h). The D88Image library, installed with find_package(D88Image)
// (target D88Image::diskimage) or pkg-config (d88image).
//
// What it promises, on any file at all, however damaged or crafted: it never
// writes past the bytes a call is given (`limit`, `total`, `capacity`), never
// crashes and never hangs (it is fuzzed under AddressSanitizer and
// UndefinedBehaviorSanitizer), reads the same on any byte order, and reports
// every failure by its result. It throws nothing, allocates nothing on the
// heap and prints nothing. A reader is used by one thread at a time.
//
// Open walks the file's chain of images, SelectImage makes one of them
// current, and the reads find sectors by their stored ID. Every failure shows
// as false or as fewer bytes than asked, whether the track is absent, the
// sector missing, the file short or an offset out of reach.
//
// States: closed (new, after a failed Open, after Open(nullptr)); open with
// nothing selected (after Open, after a failed SelectImage): reads return 0;
// open with an image selected.
#pragma once

#include <cstdint>

#include "diskimage/byte_file.h"
#include "diskimage/d88_format.h"

// How the lookup of one sector ended.
enum class SectorLookup : std::uint8_t {
  kFound,
  kNoTrack,           // the reader is closed, or the track index is outside 0-163
  kTrackAbsent,       // the track's table entry is 0
  kTrackOutside,      // its offset lies past the disk size or out of reach
  kNotOnTrack,        // the scan reached the record where i = count - 1
  kCountZero,         // a record claims 0 sectors: the scan stops there
  kFileEnds,          // the file ends before or inside a record header
  kRecordOutOfReach,  // the next record would start past 2^31 - 1
  kRefused,           // a run's size code outside 0-23
  kNoImage,           // the file is open but no image is selected
  kReadError,         // the system could not read the file (GetFileError says why)
};

// Where a sector's data lies, or why the sector was not found.
struct SectorPlace {
  SectorLookup lookup = SectorLookup::kNoTrack;
  std::int32_t record = 0;      // index in stored order of the record found or the scan ended at
  std::int64_t dataOffset = 0;  // file offset of the found record's data
  std::int32_t dataSize = 0;    // the found record's stored data size
};

// Where a run ended: the sector that stopped it, or the last one read when
// the run was whole.
struct RunEnd {
  std::int32_t track = 0, c = 0, h = 0, r = 0;
  SectorPlace place;
  std::int32_t delivered = 0;  // bytes of that sector copied, which may fall short of its size
  int error = 0;               // the system's reason when it stopped at kReadError
  std::int32_t taken = 0;      // entries of the run's log written (see ReadRun)
};

// One sector a run copied from: its ID, where its data lies in the file and
// how many of its bytes the run copied (fewer than asked for the sector a run
// stopped at).
struct RunSector {
  std::int32_t track, c, h, r;
  std::int64_t dataOffset;
  std::int32_t bytes;
};

// One record of a track as stored: its ID, the header bytes the reader hands
// on without acting on them, and where its data lies.
struct StoredRecord {
  std::uint8_t c, h, r, n;
  std::uint16_t sectorCount;
  std::uint8_t density, deleted, status;
  std::uint16_t dataSize;
  std::int64_t dataOffset;  // file offset of its data
};

// A sector a caller means to look up (see AskSectors).
struct SectorAsk {
  std::int32_t track, c, h, r, n;
};

class D88Reader {
 public:
  // The most sectors AskSectors keeps.
  static constexpr std::int32_t kMaxAskedSectors = 512;

  D88Reader() = default;
  D88Reader(const D88Reader&) = delete;
  D88Reader& operator=(const D88Reader&) = delete;

  // With a path: closes any earlier file, opens this one, forgets the earlier
  // selection and records where each of its first 64 images starts. A file
  // that holds no image still opens; one that cannot be opened leaves the
  // system's reason in errno. With nullptr: closes the reader.
  bool Open(const char* path);
  // Opens as Open(path) does, but reads through `opened`, a file the caller
  // opened already and keeps open while the reader reads: every read of the
  // file then goes through the caller's one descriptor. Close forgets it
  // without closing it. A closed `opened` fails (errno EBADF).
  bool Open(ByteFile& opened);

  // Closes the reader, as Open(nullptr) does, and tells whether the system
  // closed the file cleanly (errno says why not).
  bool Close();

  // Makes image `index` (from 0) current. On failure nothing is selected and
  // nothing of an earlier selection is left: the table reads as all 0.
  bool SelectImage(std::int32_t index);

  // The sector numbers at which a run starts and ends each track.
  void SetSectorRange(std::int32_t first, std::int32_t last);

  // Finds the first stored record of `track` whose ID is (c, h, r, n), by
  // scanning the track from its first record (for a sector asked, see
  // AskSectors, the scan from the track's start made once for all): where its
  // data lies and how long it is, or why it was not found. Every read goes
  // through it.
  SectorPlace FindSector(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                         std::int32_t n);

  // Tells the reader which sectors the lookups to come will ask for, up to
  // kMaxAskedSectors in all (those asked before are kept until the reader is
  // closed or opened again). The first lookup of an asked sector where a
  // track starts then walks the records there once for every sector asked
  // of each track that starts there, and notes how far the walk of
  // ListRecords goes and what it meets; every later lookup of them, and
  // CountRecords of any track that starts there, is answered from that walk
  // with what a walk of its own would give (the first record that matches,
  // or where and why the walk ended). What a walk noted is forgotten when
  // another image is selected; a sector not asked, or one whose place could
  // not be noted (a walk the system broke off), is looked up by a walk of
  // its own, as ever.
  void AskSectors(const SectorAsk* asks, std::int32_t count);

  // Copies at most `limit` bytes of the first stored sector of `track` whose
  // ID is (c, h, r, n) into `dest`; returns the bytes copied, 0 if not found.
  std::int32_t ReadSector(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                          std::int32_t n, std::uint8_t* dest, std::int32_t limit);

  // Reads up to `total` bytes of consecutive sectors of 128 << n bytes each
  // (n in 0-23), starting at (c, h, r, n) on `track`: R runs from the sector
  // range's first to its last, then head 0 steps to head 1 on the next track,
  // head 1 to head 0 of the next cylinder. Stops at the first sector that is
  // missing or shorter than asked; returns the bytes of the whole sectors read
  // (the last one may be cut to what `total` leaves).
  std::int32_t ReadSectors(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                           std::int32_t n, std::uint8_t* dest, std::int32_t total);
  // Steps a run to the sector after (track, c, h, r): R runs through the
  // sector range, then head 0 steps to head 1, head 1 to head 0 of the next
  // cylinder, each on the next track. Every run steps through it.
  void StepRun(std::int32_t& track, std::int32_t& c, std::int32_t& h, std::int32_t& r) const;

  // ReadSectors, which also tells in `end` where and why the run ended, and
  // logs in `log` (up to `capacity` entries, `end.taken` of them written)
  // every sector it copied bytes from, in run order: the whole ones, then the
  // one it stopped at when that one gave part of its data.
  std::int32_t ReadRun(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                       std::int32_t n, std::uint8_t* dest, std::int32_t total, RunEnd& end,
                       RunSector* log = nullptr, std::int32_t capacity = 0);

  bool IsOpen() const { return file->IsOpen(); }
  // Images found by Open: 0 when closed or when the file held none.
  std::int32_t GetImageCount() const { return imageCount; }
  // The selected image's index, or -1 with nothing selected.
  std::int32_t GetSelectedImage() const { return selectedImage; }
  // The system's reason (an errno value) when the last read of the file
  // failed other than at its end: an I/O error, not damage. 0 otherwise.
  int GetFileError() const { return file->Error(); }
  // The selected image's name, at most 16 characters; empty after a failed
  // selection. Closing keeps it.
  const char* GetDiskName() const { return diskName; }
  // The selected image's media type byte, or -1 with nothing selected.
  std::int32_t GetMediaType() const { return mediaType; }
  // The selected image's write-protect byte, or -1 with nothing selected.
  std::int32_t GetWriteProtect() const { return writeProtect; }
  // The selected image's disk size, and the offset of a track from the
  // image's start, as held (values of 2^31 or more negative); 0 with nothing
  // selected (a closed reader included: closing keeps the values behind
  // them, but they no longer describe an open file) and for a track outside
  // 0-163.
  std::int32_t GetDiskSize() const { return selectedImage >= 0 ? diskSize : 0; }
  std::int32_t GetTrackOffset(std::int32_t track) const {
    return selectedImage >= 0 && track >= 0 && track < kTrackSlots ? trackOffsets[track] : 0;
  }
  // Where image `index` starts in the file, or -1 when there is no such image.
  std::int64_t GetImageOffset(std::int32_t index) const {
    return index >= 0 && index < imageCount ? imageOffsets[index] : -1;
  }
  // The open file's size, or -1 when closed, and what else the system said
  // of it when it was opened.
  std::int64_t GetFileSize() const { return file->Size(); }
  const FileInfo& GetFileInfo() const { return file->Info(); }
  // The file read, for watching it while it is read (its descriptor, what
  // the system said of it at the open).
  const ByteFile& GetFile() const { return *file; }
  // Whether `path` names the open image file, through any name or link.
  bool IsImageFile(const char* path) const { return file->IsSameFile(path); }

  // Writes the ID of each record of `track`, in stored order, as four bytes
  // C, H, R, N, while a whole entry fits in `capacity`; returns the bytes
  // written. Ends where i = count - 1 of the record just read; a record whose
  // count is 0 does not end it, so such a track lists until `capacity` is used
  // or a header cannot be read.
  std::int32_t ListSectorIds(std::int32_t track, std::uint8_t* out, std::int32_t capacity);

  // The records ListSectorIds walks, whole, up to `capacity` of them into
  // `out`; returns how many were written. `end`, when given, tells how the
  // walk ended: kFound when the track holds more than `capacity` (the walk
  // read the header of one more), kReadError when the system broke it off
  // (the track holds more than was written; GetFileError says why).
  std::int32_t ListRecords(std::int32_t track, StoredRecord* out, std::int32_t capacity,
                           SectorLookup* end = nullptr);
  // How many records the walk of ListRecords meets on `track`, however many
  // that is, without keeping them; `end` as for ListRecords.
  std::int32_t CountRecords(std::int32_t track, SectorLookup* end = nullptr);
  // The record whose data starts at `dataOffset` in the file (a
  // RunSector's), read from its header; false when the header cannot be read
  // whole (GetFileError says whether the system failed).
  bool ReadRecordAt(std::int64_t dataOffset, StoredRecord& record);

 private:
  // Records where each image of the newly opened file starts.
  bool Walk();
  // Reads the header of the image at `offset`: where it is not buffered
  // already, the file is asked for that much alone, but at the file's start.
  bool ReadImageHeader(std::int64_t offset, std::uint8_t* header);
  // Seeks to the start of `track`; kFound when it can be read, else why not.
  SectorLookup SeekTrack(std::int32_t track);
  // The one walk of a track's records; see the definition.
  template <typename Visit>
  SectorLookup WalkTrack(std::int32_t track, std::int32_t& record, Visit visit);
  // Its records, from where the file stands.
  template <typename Visit>
  SectorLookup WalkRecords(std::int32_t& record, Visit visit);

  // What the walk of the records from one track start met (see AskSectors).
  struct StartWalk {
    std::int64_t at;  // the file offset of its first record
    // Where the lookup of an asked sector not met ends, and why.
    SectorLookup findEnd;
    std::int32_t findRecord;
    // How the walk of ListRecords ends, and the records it meets.
    SectorLookup listEnd;
    std::int32_t listed;
    bool noted;    // every asked sector it met before findEnd is noted, and findEnd known
    bool counted;  // listEnd and listed are known
  };
  // Where an asked sector met by a walk lies.
  struct NotedSector {
    std::int64_t at;      // the walk's start
    std::uint32_t id;     // C, H, R and N
    std::uint32_t stamp;  // of the walks it belongs to; an older one is no entry
    std::int32_t record;
    std::int32_t dataSize;
    std::int64_t dataOffset;
  };
  static constexpr std::int32_t kAskSlots = 2 * kMaxAskedSectors;

  bool IsAsked(std::int32_t track, std::uint32_t id) const;
  // Forgets every walk noted, and notes from now on for the selected image.
  void ForgetWalks();
  // The walk from the track start at `at`, where the file stands: noted
  // already, or walked now; null when no more can be noted.
  const StartWalk* WalkStartAt(std::int64_t at);
  const NotedSector* FindNoted(std::int64_t at, std::uint32_t id) const;
  // A lookup of an asked sector answered from the walk of its track's
  // start, or false when it must walk on its own.
  bool NotedPlace(std::int32_t track, std::uint32_t id, SectorPlace& place);
  // Forgets the selected image.
  void Unselect();
  // Copies at most `limit` bytes of the sector FindSector has just found; the
  // file still stands at its data.
  std::int32_t ReadFound(const SectorPlace& place, std::uint8_t* dest, std::int32_t limit);

  ByteFile own;           // the file Open(path) opens
  ByteFile* file = &own;  // the file read: `own`, or one lent to Open
  std::int32_t imageCount = 0;
  std::int32_t selectedImage = -1;
  std::int32_t firstSector = 1;
  std::int32_t lastSector = 16;
  std::int32_t imageOffsets[kMaxImages] = {};
  // Header values of 2^31 or more are held as negative numbers and name no
  // reachable track.
  std::int32_t diskSize = 0;
  std::int32_t imageBase = 0;
  std::int32_t trackOffsets[kTrackSlots] = {};
  std::int32_t mediaType = -1;
  char diskName[kDiskNameSize + 1] = {};  // the last byte is never written
  std::int32_t writeProtect = -1;

  // The sectors asked (a table of track and ID by their hash), and what the
  // walks of the selected image's track starts met (see AskSectors).
  std::uint64_t askKeys[kAskSlots] = {};
  bool askUsed[kAskSlots] = {};
  std::uint64_t asked[kMaxAskedSectors] = {};
  std::int32_t askedCount = 0;
  StartWalk walks[kTrackSlots] = {};
  std::int32_t walkCount = 0;
  std::int32_t walksImage = -1;
  NotedSector noted[kAskSlots] = {};
  std::uint32_t notedStamp = 1;
  std::int32_t notedCount = 0;  // with the current stamp
  // The IDs one walk looks for, a table by their hash: a slot is used when
  // its stamp is the walk's.
  std::uint32_t walkIds[kAskSlots] = {};
  std::uint32_t walkIdStamps[kAskSlots] = {};
  bool walkIdMet[kAskSlots] = {};
  std::uint32_t walkStamp = 0;
};
