/*
 * Fills a TrackModel from the reader, listing a track start's records once and counting past the
 * listing limit only when `counted` asks; the held fields carry both results to later calls.
 */
#include "tool/d88list/track_model.h"

void WalkTrack(D88Reader& reader, std::int32_t track, bool counted, TrackModel& model) {
  const std::int32_t image = reader.GetSelectedImage();
  const std::int32_t offset = reader.GetTrackOffset(track);
  model.track = track;
  // If tracks 3 and 4 share a start, walking 4 after 3 keeps the records and resets only `track`
  // and `count`.
  if (image < 0 || model.heldImage != image || model.heldOffset != offset) {
    SectorLookup end = SectorLookup::kFound;
    model.listed = reader.ListRecords(track, model.records, kMaxListedRecords, &end);
    // The walk read the header of one record past the listed ones.
    model.end = end == SectorLookup::kReadError ? TrackEnd::kUnreadable
                : end == SectorLookup::kFound   ? TrackEnd::kStopped
                                                : TrackEnd::kWhole;
    model.error = model.end == TrackEnd::kUnreadable ? reader.GetFileError() : 0;
    // A walk the system broke off is walked again.
    model.heldImage = model.end == TrackEnd::kUnreadable ? -1 : image;
    model.heldOffset = offset;
    model.heldCount = -1;
  }
  model.count = model.listed;
  if (model.end != TrackEnd::kStopped || !counted) return;
  if (model.heldCount < 0) {
    SectorLookup end = SectorLookup::kFound;
    const std::int32_t count = reader.CountRecords(track, &end);
    if (end == SectorLookup::kReadError) {
      model.count = count;
      model.end = TrackEnd::kUnreadable;
      model.error = reader.GetFileError();
      // Dropping the hold makes the next call list again, which replaces the kUnreadable and the
      // error set here.
      model.heldImage = -1;
      return;
    }
    model.heldCount = count;
  }
  model.count = model.heldCount;
}
