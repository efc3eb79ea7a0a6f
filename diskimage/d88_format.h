// The D88 floppy-disk image format, as far as this library reads it.
//
// A D88 file holds one or more disk images back to back, from offset 0, with
// no file header and no image count: image k + 1 starts at the start of image
// k plus its disk size. Every multi-byte field is unsigned little-endian.
//
// Image header, 688 bytes (0x2B0) at the start of every image:
//
//   offset  size  field         meaning
//   0x00    16    disk name     8-bit text; ends at the first zero or after 16 bytes
//   0x10    10    -             not read
//   0x1A    1     write protect non-zero: the disk is write-protected
//   0x1B    1     media type    0x00 2D, 0x10 2DD, 0x20 2HD, 0x30 1D, 0x40 1DD
//   0x1C    4     disk size     bytes in this image, header included
//   0x20    656   track table   164 offsets of 4 bytes, from the image start;
//                               0 = track absent
//
// The reader hands the media type and the write-protect byte on as stored and
// acts on neither; so too a record's density, deleted mark and status.
//
// Track t (t = 2 x cylinder + head when stepping) starts at image start +
// track table[t] and is a run of sector records with nothing between them.
// Records may be stored in any order of sector number, and only the count in
// their headers tells where the run ends. A record is a 16-byte header
// followed at once by `data size` bytes:
//
//   offset  size  field         meaning
//   0x00    1     C             cylinder of the sector ID
//   0x01    1     H             head of the sector ID
//   0x02    1     R             sector number of the sector ID
//   0x03    1     N             size code; nominal size 128 << N (N = 1 is 256)
//   0x04    2     sector count  records in this track, repeated in every record
//   0x06    1     density       as stored; commonly 0x00 double, 0x40 single
//   0x07    1     deleted mark  as stored; commonly 0x10 for a deleted-data mark
//   0x08    1     status        as stored; non-zero: the sector was read with an error
//   0x09    5     -             not read
//   0x0E    2     data size     data bytes that follow; need not be 128 << N
//
// The ID bytes are matched exactly as stored: copy-protected disks carry IDs
// that disagree with the track they sit on, and duplicates.
#pragma once

#include <cstdint>

constexpr int kImageHeaderSize = 0x2B0;
constexpr int kSectorHeaderSize = 16;
constexpr int kTrackSlots = 164;
constexpr int kMaxImages = 64;
constexpr int kDiskNameSize = 16;

constexpr int kHeaderNameOffset = 0x00;
constexpr int kHeaderWriteProtectOffset = 0x1A;
constexpr int kHeaderMediaTypeOffset = 0x1B;
constexpr int kHeaderDiskSizeOffset = 0x1C;
constexpr int kHeaderTrackTableOffset = 0x20;
static_assert(kHeaderTrackTableOffset + 4 * kTrackSlots == kImageHeaderSize,
              "the track table ends the image header");

constexpr int kSectorCylinderOffset = 0x00;
constexpr int kSectorHeadOffset = 0x01;
constexpr int kSectorNumberOffset = 0x02;
constexpr int kSectorSizeCodeOffset = 0x03;
constexpr int kSectorCountOffset = 0x04;
constexpr int kSectorDensityOffset = 0x06;
constexpr int kSectorDeletedOffset = 0x07;
constexpr int kSectorStatusOffset = 0x08;
constexpr int kSectorDataSizeOffset = 0x0E;

// Offsets and sizes are held as signed 32-bit values: the highest file offset
// the reader can reach is 2^31 - 1.
constexpr std::int64_t kMaxFileOffset = 0x7FFFFFFF;

// Byte by byte, so the result does not depend on the host's byte order.
constexpr std::uint16_t ReadLe16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

constexpr std::uint32_t ReadLe32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}
