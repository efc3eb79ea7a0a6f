// Reads sectors by ID from the disk images of a D88 file (layout in
// d88_format.h).
//
// Open walks the file's chain of images, SelectImage makes one of them
// current, and the reads find sectors by their stored ID. The reader never
// prints, throws or allocates: every failure shows as false or as fewer bytes
// than asked, whether the track is absent, the sector missing, the file short
// or an offset out of reach.
//
// States: closed (new, after a failed Open, after Open(nullptr)); open with
// nothing selected (after Open, after a failed SelectImage): reads return 0;
// open with an image selected.
#pragma once

#include <cstdint>

#include "diskimage/byte_file.h"
#include "diskimage/d88_format.h"

class D88Reader {
 public:
  D88Reader() = default;
  D88Reader(const D88Reader&) = delete;
  D88Reader& operator=(const D88Reader&) = delete;

  // With a path: closes any earlier file, opens this one, forgets the earlier
  // selection and records where each of its first 64 images starts. A file
  // that holds no image still opens; one that cannot be opened leaves the
  // system's reason in errno. With nullptr: closes the reader.
  bool Open(const char* path);

  // Makes image `index` (from 0) current. On failure nothing is selected.
  bool SelectImage(std::int32_t index);

  // The sector numbers at which a run starts and ends each track.
  void SetSectorRange(std::int32_t first, std::int32_t last);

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

  // Images found by Open: 0 when closed or when the file held none.
  std::int32_t GetImageCount() const { return imageCount; }
  // The selected image's name, at most 16 characters; empty after a failed
  // selection. Closing keeps it.
  const char* GetDiskName() const { return diskName; }
  // The selected image's media type byte, or -1 with nothing selected.
  std::int32_t GetMediaType() const { return mediaType; }

  // Writes the ID of each record of `track`, in stored order, as four bytes
  // C, H, R, N, while a whole entry fits in `capacity`; returns the bytes
  // written. Ends where i = count - 1 of the record just read; a record whose
  // count is 0 does not end it, so such a track lists until `capacity` is used
  // or a header cannot be read.
  std::int32_t ListSectorIds(std::int32_t track, std::uint8_t* out, std::int32_t capacity);

 private:
  void Close();
  // Seeks to the start of `track`; false when the track cannot be read.
  bool SeekTrack(std::int32_t track);

  ByteFile file;
  std::int32_t imageCount = 0;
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
};
