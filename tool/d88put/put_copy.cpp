#include "tool/d88put/put_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tool/d88put/put_problems.h"

namespace {

// Unchanged bytes fewer than this between the patches, or before the first
// one, are copied with them through the program: a copy by the system of
// their own would cost more than it saves.
constexpr std::int64_t kNearBytes = ByteFile::kBufferSize / 2;

std::int64_t PatchEnd(const PutPatch& patch) { return patch.offset + patch.length; }

// Says why the image could not be read: the system's reason, or none when
// it ended early.
void SayNotRead(const char* image, int error, PutLog& log) {
  // A read that comes short without an error: another program changed the
  // image.
  if (error != 0) {
    log.Problem(kCannotRead, TrLater("cannot read %s: %s; %s is unchanged"), image,
                SystemReason(error), image);
  } else {
    // The reason stays a value too, for --json, as the system's are.
    // TRANSLATORS: "%.0s" shows nothing (the reason again, for --json).
    log.Problem(kCannotRead,
                TrLater("cannot read %s: it changed while d88put worked on it%.0s; nothing "
                        "was written"),
                image, "it changed while d88put worked on it");
  }
}

// Copies the bytes from `at` to `end` of the image open in `input` through
// `buffer`, with every patch of `files` laid on them.
bool CopyThrough(const char* image, ByteFile& input, std::int64_t at, std::int64_t end,
                 const PutFiles& files, std::uint8_t* buffer, Replacement& out, PutLog& log) {
  // What is left of a copy the system broke off may start past 2^31 - 1.
  input.SeekFar(at);
  while (at < end) {
    const std::int64_t left = end - at;
    const std::int32_t want =
        left < ByteFile::kBufferSize ? static_cast<std::int32_t>(left) : ByteFile::kBufferSize;
    const std::int32_t got = input.Read(buffer, want);
    if (got != want) {
      SayNotRead(image, input.Error(), log);
      return false;
    }
    // Patches may overlap where they agree, so each is laid on every piece
    // it touches.
    for (int i = 0; i < files.patchCount; ++i) {
      const PutPatch& patch = files.patches[i];
      const std::int64_t from = std::max(patch.offset, at);
      const std::int64_t to = std::min(PatchEnd(patch), at + got);
      if (from < to) {
        std::memcpy(buffer + (from - at), patch.bytes + (from - patch.offset),
                    static_cast<std::size_t>(to - from));
      }
    }
    if (!out.Write(buffer, got)) return false;
    at += got;
  }
  return true;
}

// Copies the unchanged bytes from `at` to `end` of the image by the system
// while `bySystem`, else, or once the system does not copy these files so,
// through the program.
bool CopyUnchanged(const char* image, ByteFile& input, std::int64_t at, std::int64_t end,
                   const PutFiles& files, std::uint8_t* buffer, bool& bySystem, Replacement& out,
                   PutLog& log) {
  if (bySystem) {
    std::int64_t copied = 0;
    switch (out.Copy(input.Descriptor(), at, end - at, copied)) {
      case SystemCopy::kCopied:
        return true;
      case SystemCopy::kFailed:
        return false;
      case SystemCopy::kEnded:
        SayNotRead(image, 0, log);
        return false;
      case SystemCopy::kUnsupported:
        bySystem = false;
        at += copied;
        break;
    }
  }
  return CopyThrough(image, input, at, end, files, buffer, out, log);
}

}  // namespace

bool WritePatchedCopy(const char* image, ByteFile& input, const FileInfo& original,
                      const PutFiles& files, CopyRoom& room, Replacement& out, PutLog& log) {
  const std::int64_t size = original.size;
  bool bySystem = true;
  int next = 0;  // the first patch (they are in the order of their offsets) that ends past `at`
  for (std::int64_t at = 0; at < size;) {
    // The next patched span: from the first patch that ends past `at` on,
    // with every patch that starts near its end.
    while (next < files.patchCount && PatchEnd(files.patches[next]) <= at) ++next;
    std::int64_t from = size;
    std::int64_t to = size;
    if (next < files.patchCount) {
      from = std::min(std::max(files.patches[next].offset, at), size);
      to = std::max(from, std::min(PatchEnd(files.patches[next]), size));
      for (int j = next + 1; j < files.patchCount && files.patches[j].offset - to < kNearBytes;
           ++j) {
        to = std::max(to, std::min(PatchEnd(files.patches[j]), size));
      }
    }
    if (from - at < kNearBytes) from = at;
    if (from > at &&
        !CopyUnchanged(image, input, at, from, files, room.buffer, bySystem, out, log)) {
      return false;
    }
    if (to > from && !CopyThrough(image, input, from, to, files, room.buffer, out, log)) {
      return false;
    }
    at = to;
  }
  return true;
}

bool NewImageGivesBackTheFiles(const char* path, const char* image, const PutFiles& files,
                               CopyRoom& room, PutLog& log) {
  D88Reader& checker = room.checker;
  ByteFile& newImage = room.newImage;
  CutRead& read = room.read;
  newImage.SetFirstRead(kImageHeaderSize);
  if (!newImage.Open(path) || !checker.Open(newImage) || checker.GetFileError() != 0) {
    log.Problem(kCannotReadBack, TrLater("cannot read back the new image: %s; %s is unchanged"),
                SystemReason(newImage.IsOpen() ? checker.GetFileError() : errno), image);
    checker.Close();
    newImage.Close();
    return false;
  }
  bool same = true;
  for (int i = 0; i < files.fileCount && same; ++i) {
    const PutFile& file = files.files[i];
    ReadCut(checker, files.imageIndex, *file.cut, room.block, read);
    if (read.end.place.lookup == SectorLookup::kReadError) {
      log.Problem(kCannotReadBack, TrLater("cannot read back the new image: %s; %s is unchanged"),
                  SystemReason(read.end.error), image);
      checker.Close();
      newImage.Close();
      return false;
    }
    same = std::memcmp(read.file, file.bytes, static_cast<std::size_t>(file.size)) == 0;
    if (!same) {
      log.Problem(kNotGivenBack,
                  TrLater("the new image does not give back %s; nothing was written"), file.path);
    }
  }
  checker.Close();
  if (!newImage.Close() && same) {
    log.Problem(kCannotReadBack, TrLater("cannot read back the new image: %s; %s is unchanged"),
                SystemReason(newImage.Error()), image);
    return false;
  }
  return same;
}
