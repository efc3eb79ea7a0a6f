/*
 * Turns files on disk into patches for a disk image, and refuses those that would not fit it. Load
 * reads a file into the pool, takes the same cut from the image into `read`, compares the two and
 * adds one patch for each piece the file reaches. Patches and files point into the pool, so they
 * hold only until Clear and the loads after it. Agree comes after the last Load: it needs all the
 * patches, and the order it sorts them into is the one WritePatchedCopy goes by. NoneTouched then
 * compares the files with what was noted when they were opened.
 */
#include "tool/d88put/put_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool/common/image_extent.h"
#include "tool/common/replace_report.h"
#include "tool/d88put/put_problems.h"

namespace {

// The first byte at or after `from` of the `size` bytes that is not zero, or
// `size`.
std::int32_t FirstNonZero(const std::uint8_t* bytes, std::int32_t from, std::int32_t size) {
  while (from < size && bytes[from] == 0) ++from;
  return from;
}

}  // namespace

// Only the counts go back to zero; the arrays keep their old contents, which the next loads write
// over. `imageIndex` becomes 0 too, so another image must be chosen after this call and before the
// first Load.
void PutFiles::Clear() {
  imageIndex = 0;
  fileCount = 0;
  patchCount = 0;
  poolUsed = 0;
}

const std::uint8_t* PutFiles::ReadIntoPool(const PlannedCut& cut, const char* path, bool optional,
                                           PutLog& log, std::int32_t& got, FileInfo& info) {
  if (!input.OpenRegular(path)) {
    // Kept at once, as the calls below may set errno themselves.
    const int error = errno;
    if (input.Refused() != FileType::kRegular) {
      // TRANSLATORS: the file, the name of its type; "%.0s" shows nothing
      // (the type again, for --json).
      log.Problem(kNotRegular, TrLater("%s is not a regular file (%s)%.0s"), path,
                  FileTypeWords(input.Refused()), FileTypeName(input.Refused()));
    } else if (error != ENOENT) {
      log.Problem(kCannotOpen, TrLater("cannot open %s: %s"), path, SystemReason(error));
    } else if (NameExists(path)) {
      // Something is there under the name: a file that was meant to be put.
      log.Problem(kDanglingLink, TrLater("cannot open %s: %s (a symbolic link that leads nowhere)"),
                  path, SystemReason(error));
    } else if (!optional) {
      log.Problem(kCannotOpen, TrLater("cannot open %s: %s"), path, SystemReason(error));
    }
    return nullptr;
  }
  info = input.Info();
  const std::int64_t size = input.Size();
  // Compared in 64 bits, before the size is narrowed: past this test it is at least 1 and fits
  // both the cut and what is left of the pool, so the cast for Read loses nothing.
  if (size == 0 || size > cut.length || size > kTransferBufferSize - poolUsed) {
    input.Close();
    if (size == 0) {
      log.Problem(kEmpty, TrLater("%s is empty"), path);
    } else {
      log.Problem(kTooLong, TrLater("%s holds %lld bytes, more than the %d of its cut"), path,
                  static_cast<long long>(size), static_cast<int>(cut.length));
    }
    return nullptr;
  }
  std::uint8_t* bytes = pool + poolUsed;
  got = input.Read(bytes, static_cast<std::int32_t>(size));
  // Taken before Close, so that a failed read is reported with its own reason; the error after
  // Close is used only when the read had none.
  const int readError = input.Error();
  const bool closed = input.Close();
  if (got != size || !closed) {
    if (readError != 0 || !closed) {
      log.Problem(kCannotRead, TrLater("cannot read %s: %s"), path,
                  SystemReason(readError != 0 ? readError : input.Error()));
    } else {
      // The reason stays a value too, for --json, as the system's are.
      // TRANSLATORS: "%.0s" shows nothing (the reason again, for --json).
      log.Problem(kCannotRead, TrLater("cannot read %s: it changed while it was read%.0s"), path,
                  "it changed while it was read");
    }
    return nullptr;
  }
  // Moves on only after a full read, so the next file takes over the room of one that failed here.
  // A file that Load refuses later keeps its room until Clear.
  poolUsed += got;
  return bytes;
}

void PutFiles::Load(D88Reader& reader, const char* image, const PlannedCut& cut, const char* path,
                    bool optional, PutLog& log) {
  FileInfo info;
  std::int32_t got = 0;
  const std::uint8_t* bytes = ReadIntoPool(cut, path, optional, log, got, info);
  if (bytes == nullptr) return;
  // Overwrites the cut of the file loaded before. The checks below and ChangesAnotherImage all
  // work from `read`, so it must be this file's until Load returns.
  ReadCut(reader, imageIndex, cut, block, read);
  if (read.end.place.lookup == SectorLookup::kReadError) {
    log.Problem(kCannotRead, TrLater("cannot read %s: %s"), image, SystemReason(read.end.error));
    return;
  }
  // Past what the cut took, d88cut wrote zeros: those bytes have no place in
  // the image, and anything else there would be lost.
  const std::int32_t placed = std::min(read.fromImage, got);
  // With 512 bytes from the image and a file of 700, bytes 512 to 699 must be zero. A file no
  // longer than what the cut took has no such bytes, and `stray` equals `got`.
  const std::int32_t stray = FirstNonZero(bytes, placed, got);
  if (stray < got) {
    char reason[256];
    DescribeCutStop(reader, cut, read, reason, sizeof reason);
    if (!read.Takes()) {
      log.Problem(
          kCutTakesNothing,
          TrLater("%s: its cut takes nothing from the image (%s), so the file must be all zeros; "
                  "byte %d is 0x%02X"),
          path, reason, static_cast<int>(stray), static_cast<unsigned>(bytes[stray]));
    } else {
      log.Problem(
          kNoPlace,
          TrLater("%s: bytes %d to %d have no place in the image (%s), so they must be zeros; "
                  "byte %d is 0x%02X"),
          path, static_cast<int>(placed), static_cast<int>(got - 1), reason,
          static_cast<int>(stray), static_cast<unsigned>(bytes[stray]));
    }
    return;
  }
  // Asked before the first patch is added, so a file refused here leaves none behind.
  if (ChangesAnotherImage(reader, image, cut, path, got, bytes, log)) return;
  const int index = fileCount;
  std::int32_t changedBytes = 0;
  std::int32_t changedSectors = 0;
  // A file may be shorter than its cut: with pieces of 256 bytes at 0, 256 and 512, a file of 300
  // bytes gives patches of 256 and 44 bytes, and the third piece stays as it is in the image.
  for (std::int32_t i = 0; i < read.pieceCount && read.pieces[i].fileOffset < got; ++i) {
    const CutPiece& piece = read.pieces[i];
    if (patchCount == kMaxPutPatches) {
      log.Problem(kTooManySectors, TrLater("%s: too many sectors to put at once"), path);
      return;
    }
    const std::int32_t length = std::min(piece.bytes, got - piece.fileOffset);
    std::int32_t differ = 0;
    for (std::int32_t k = piece.fileOffset; k < piece.fileOffset + length; ++k) {
      if (bytes[k] != read.file[k]) ++differ;
    }
    changedBytes += differ;
    if (differ > 0) ++changedSectors;
    // A piece without differences becomes a patch too: Agree must see that this file wants the old
    // bytes where another file would change them.
    patches[patchCount++] = {
        piece.imageOffset, length,  index, bytes + piece.fileOffset, piece.track, piece.c,
        piece.h,           piece.r, differ};
  }
  // Both hold zeros past `placed`.
  const bool changed = std::memcmp(read.file, bytes, static_cast<std::size_t>(got)) != 0;
  // The cut and the path are kept as pointers, so what the caller passed must outlive this entry.
  files[fileCount++] = {&cut,         path,           got, bytes, placed, changed,
                        changedBytes, changedSectors, info};
}

// Goes byte by byte, since one piece can begin in its own image and end in the next. It reads the
// extents anew for each file and relies on `read` still holding this file's cut.
bool PutFiles::ChangesAnotherImage(D88Reader& reader, const char* image, const PlannedCut& cut,
                                   const char* path, std::int32_t size, const std::uint8_t* bytes,
                                   PutLog& log) {
  ImageExtents extents;
  extents.Read(reader);
  const std::int64_t start = extents.Start(imageIndex);
  const std::int64_t end = extents.End(imageIndex);
  for (std::int32_t i = 0; i < read.pieceCount && read.pieces[i].fileOffset < size; ++i) {
    const CutPiece& piece = read.pieces[i];
    const std::int32_t length = std::min(piece.bytes, size - piece.fileOffset);
    for (std::int32_t k = 0; k < length; ++k) {
      const std::int64_t at = piece.imageOffset + k;
      const std::int32_t in = piece.fileOffset + k;
      // Bytes outside the image pass while they are unchanged, so a cut that ran over the end can
      // be put back as it was. If the image ends at 0x1000 and a piece of 512 bytes starts at
      // 0xF00, its last 256 bytes lie outside, and only a difference among those matters.
      if ((at >= start && at < end) || bytes[in] == read.file[in]) continue;
      // Bytes of no image (after the last one) are the cut's alone.
      const std::int32_t other = extents.Holding(at);
      if (other < 0) continue;
      const int c = piece.c;
      const int h = piece.h;
      const int r = piece.r;
      const int n = cut.n;
      const auto offset = static_cast<unsigned long long>(at);
      // The other image's number stands in the line alone: the kind names
      // the image the data runs out of.
      if (other == kMaxImages) {
        log.Problem(kChangesAnotherImage,
                    TrLater("%s: byte %d would change an image past the first %d of %s (at "
                            "0x%llX): the data of %d/%d/%d/%d on track %d runs past the end of "
                            "image %d into it"),
                    path, static_cast<int>(in), kMaxImages, image, offset, c, h, r, n,
                    static_cast<int>(piece.track), static_cast<int>(imageIndex));
      } else {
        log.Problem(kChangesAnotherImage,
                    TrLater("%s: byte %d would change image %d of %s (at 0x%llX): the data of "
                            "%d/%d/%d/%d on track %d runs past the end of image %d into it"),
                    path, static_cast<int>(in), static_cast<int>(other), image, offset, c, h, r, n,
                    static_cast<int>(piece.track), static_cast<int>(imageIndex));
      }
      return true;
    }
  }
  return false;
}

// Compares each patch with the later ones that start before it ends. Sorting moves patches but not
// files, so the index in `file` stays right.
bool PutFiles::Agree(PutLog& log) {
  // Ties are ordered too, so the message names the files the same way each run.
  std::sort(patches, patches + patchCount, [](const PutPatch& a, const PutPatch& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.file < b.file;
  });
  for (int i = 0; i < patchCount; ++i) {
    const PutPatch& first = patches[i];
    const std::int64_t end = first.offset + first.length;
    // The patches are sorted, so the first one that starts at or past `end` rules out the rest.
    for (int j = i + 1; j < patchCount && patches[j].offset < end; ++j) {
      const PutPatch& second = patches[j];
      // For a patch at 100 and one at 300, both 256 bytes long, `end` is 356 and 56 bytes are
      // shared: byte 200 on of the first is compared with the start of the second.
      const std::int64_t shared = std::min(end, second.offset + second.length) - second.offset;
      if (std::memcmp(first.bytes + (second.offset - first.offset), second.bytes,
                      static_cast<std::size_t>(shared)) != 0) {
        const char* one = files[first.file].path;
        const auto at = static_cast<unsigned long long>(second.offset);
        if (first.file == second.file) {
          // A damaged track table can lead one run over the same place twice.
          log.Problem(kWrittenTwice,
                      TrLater("%s would write the bytes at 0x%llX twice, and differently"), one,
                      at);
        } else {
          log.Problem(
              kFilesDisagree,
              TrLater("%s and %s would both write the bytes at 0x%llX, and they differ there"), one,
              files[second.file].path, at);
        }
        return false;
      }
    }
  }
  return true;
}

// False too when no file was loaded.
bool PutFiles::AnyChanged() const {
  for (int i = 0; i < fileCount; ++i) {
    if (files[i].changed) return true;
  }
  return false;
}

// Asks about each path anew, so another file now under the same name is noticed. The loop goes on
// after a failure to name the others, and a path that cannot be asked about counts as a failure.
bool PutFiles::NoneTouched(PutLog& log) const {
  bool none = true;
  for (int i = 0; i < fileCount; ++i) {
    const char* name = files[i].path;
    FileInfo now;
    if (!InfoOfPath(name, now)) {
      log.Problem(kCannotCheck,
                  TrLater("cannot check that %s is unchanged: %s; nothing was written"), name,
                  SystemReason(errno));
      none = false;
    } else if (!Untouched(files[i].info, now)) {
      log.Problem(kChangedMeanwhile,
                  TrLater("%s changed while d88put worked on it; nothing was written"), name);
      none = false;
    }
  }
  return none;
}
