// Reading one cut of the plan: the one operation through which d88cut,
// d88list --plan, d88put and d88split read a cut, so that what the report
// says, what the cutter writes, what the put-back writes back and what the
// split warns of are the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diskimage/d88_identify.h"
#include "diskimage/d88_reader.h"
#include "tool/common/cut_plan.h"
#include "tool/common/stop_reason.h"

// A piece of a cut's file that the image holds: the `bytes` bytes at
// `fileOffset` of the file are the data of sector (track, c, h, r), at
// `imageOffset` in the image file, in the record whose data starts at
// `recordData` (the piece starts later when `skip` cuts into the sector).
struct CutPiece {
  std::int32_t track, c, h, r;
  std::int64_t imageOffset;
  std::int32_t fileOffset;
  std::int32_t bytes;
  std::int64_t recordData;
};

// A cut's run copies from at most one sector per 128 bytes it reads.
constexpr std::int32_t kMaxCutPieces = kTransferBufferSize / 128;

// What a cut read. The file is `cut.length` bytes at `file`: the bytes of
// its pieces in order, then zeros from `fromImage` on.
struct CutRead {
  std::int32_t got = 0;        // bytes of whole sectors the run read, `skip` included
  RunEnd end;                  // where and why the run ended
  std::int32_t fromImage = 0;  // bytes at the start of the file that came from the image
  const std::uint8_t* file = nullptr;
  std::int32_t pieceCount = 0;
  CutPiece pieces[kMaxCutPieces];

  // A cut whose run read no whole sector gives no file.
  bool Takes() const { return got > 0; }
};

// Reads `cut` from image `image` of `reader`: selects the image unless it
// is selected already, sets the plan's sector range, reads the run of
// `skip` + `length` bytes into `buffer` (that many bytes at least; a
// transfer buffer holds any cut) from its start and tells in `read` what the file holds and where
// each piece lies. The sector the run stopped at gives the file what it delivered; every other byte
// the image had no place for is zero.
void ReadCut(D88Reader& reader, std::int32_t image, const PlannedCut& cut, std::uint8_t* buffer,
             CutRead& read);

// Why the cut is short or missing.
Finding CutStopFinding(const D88Reader& reader, const PlannedCut& cut, const CutRead& read);

// CutStopFinding, worded into `out` (`size` bytes, always terminated) in the
// report's words.
void DescribeCutStop(const D88Reader& reader, const PlannedCut& cut, const CutRead& read, char* out,
                     std::size_t size);

// Whether image `image` (from 0) of the file open in `reader` is no D88
// disk: the file is too short for an image header, or the image's header
// describes no disk and no cut of the plan finds its first sector in it (a
// damaged disk whose cuts find sectors is a disk, whatever its header says).
// `identity` is the header's verdict and why. Leaves image `image` selected
// where there is one.
bool IsNoDisk(D88Reader& reader, std::int32_t image, ImageIdentity& identity);

// IsNoDisk, which when the image is no disk also says why in `why`.
bool NotADisk(D88Reader& reader, std::int32_t image, Finding& why);

// NotADisk, with why worded into `out` (`size` bytes, always terminated) in
// the report's words.
bool NotADiskImage(D88Reader& reader, std::int32_t image, char* out, std::size_t size);
