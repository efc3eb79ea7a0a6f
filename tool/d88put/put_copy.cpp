#include "tool/d88put/put_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tool/d88put/put_problems.h"

bool WritePatchedCopy(const char* image, ByteFile& input, const FileInfo& original,
                      const PutFiles& files, CopyRoom& room, Replacement& out, PutLog& log) {
  std::uint8_t* const copyBuffer = room.buffer;
  input.Seek(0);
  for (std::int64_t at = 0; at < original.size;) {
    const std::int64_t left = original.size - at;
    const std::int32_t want =
        left < ByteFile::kBufferSize ? static_cast<std::int32_t>(left) : ByteFile::kBufferSize;
    const std::int32_t got = input.Read(copyBuffer, want);
    if (got != want) {
      const int error = input.Error();
      // A read that comes short without an error: another program changed
      // the image.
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
      return false;
    }
    // Patches may overlap where they agree, so each is laid on every piece
    // it touches.
    for (int i = 0; i < files.patchCount; ++i) {
      const PutPatch& patch = files.patches[i];
      const std::int64_t from = std::max(patch.offset, at);
      const std::int64_t to = std::min(patch.offset + patch.length, at + got);
      if (from < to) {
        std::memcpy(copyBuffer + (from - at), patch.bytes + (from - patch.offset),
                    static_cast<std::size_t>(to - from));
      }
    }
    if (!out.Write(copyBuffer, got)) return false;
    at += got;
  }
  return true;
}

bool NewImageGivesBackTheFiles(const char* path, const char* image, const PutFiles& files,
                               CopyRoom& room, PutLog& log) {
  D88Reader& checker = room.checker;
  CutRead& read = room.read;
  if (!checker.Open(path) || checker.GetFileError() != 0) {
    log.Problem(kCannotReadBack, TrLater("cannot read back the new image: %s; %s is unchanged"),
                SystemReason(checker.IsOpen() ? checker.GetFileError() : errno), image);
    checker.Close();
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
      return false;
    }
    same = std::memcmp(read.file, file.bytes, static_cast<std::size_t>(file.size)) == 0;
    if (!same) {
      log.Problem(kNotGivenBack,
                  TrLater("the new image does not give back %s; nothing was written"), file.path);
    }
  }
  if (!checker.Close() && same) {
    log.Problem(kCannotReadBack, TrLater("cannot read back the new image: %s; %s is unchanged"),
                SystemReason(checker.GetFileError()), image);
    return false;
  }
  return same;
}
