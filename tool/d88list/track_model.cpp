#include "tool/d88list/track_model.h"

void WalkTrack(D88Reader& reader, std::int32_t track, bool counted, TrackModel& model) {
  SectorLookup end = SectorLookup::kFound;
  model.track = track;
  model.listed = reader.ListRecords(track, model.records, kMaxListedRecords, &end);
  model.count = model.listed;
  // The walk read the header of one record past the listed ones.
  const bool stopped = end == SectorLookup::kFound;
  if (stopped && counted) model.count = reader.CountRecords(track, &end);
  model.end = end == SectorLookup::kReadError ? TrackEnd::kUnreadable
              : stopped                       ? TrackEnd::kStopped
                                              : TrackEnd::kWhole;
  model.error = model.end == TrackEnd::kUnreadable ? reader.GetFileError() : 0;
}
