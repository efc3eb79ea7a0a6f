/*
 * Keeps what a listing run remembers between steps. Starting a file drops the previous file's
 * findings; extents and track walks are then read from the open reader, and a failed track read
 * marks the file as troubled.
 */
#include "tool/d88list/list_run.h"

#include <cerrno>
#include <cstring>

#include "tool/common/console.h"
#include "tool/common/words.h"

namespace {

D88_PRINTF(1, 2) void Say(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  SayProblem("d88list", format, args);
  va_end(args);
}

}  // namespace

void ListRun::Start() {
  CloseFile();
  StartFile("");
  headed = false;
  json = JsonPlace();
}

void ListRun::StartFile(const char* listed) {
  // Only the pointer is kept, so `listed` must outlive the work on this file.
  path = listed;
  troubled = false;
  // No image has this index, so the next failure clears `told` before using it.
  toldImage = -1;
  extentsRead = false;
  track.Forget();
}

const ImageExtents& ListRun::Extents() {
  if (!extentsRead) extents.Read(reader);
  extentsRead = true;
  return extents;
}

const TrackModel& ListRun::WalkTrack(std::int32_t index, bool counted) {
  ::WalkTrack(reader, index, counted, track);
  if (track.end == TrackEnd::kUnreadable) Unreadable(index, track.error);
  return track;
}

void ListRun::Unreadable(std::int32_t index, int error) {
  troubled = true;
  if (reader.GetSelectedImage() != toldImage) {
    toldImage = reader.GetSelectedImage();
    std::memset(told, 0, sizeof told);
  }
  // An index outside the slots has no flag, so its failure is said every time.
  if (index >= 0 && index < kTrackSlots) {
    if (told[index]) return;
    told[index] = true;
  }
  Say(Tr("cannot read track %d of %s: %s"), static_cast<int>(index), path,
      SystemReason(error != 0 ? error : EIO));
}

void ListRun::CloseFile() {
  reader.Close();
  imageFile.Close();
}
