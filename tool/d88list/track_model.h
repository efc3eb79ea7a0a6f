// A track's records as d88list shows them: walked once, through the reader,
// into one buffer, with how the walk ended. The listing, the plan's notes,
// the JSON listing and the map are all drawn from it.
#pragma once

#include <cstdint>

#include "diskimage/d88_reader.h"
#include "tool/common/words.h"

// Every form lists at most this many records of a track, the most a 16-bit
// count can claim. A track may hold more (counts that never end the walk):
// each form then says where its listing stopped, and the report's notes and
// warnings still cover every record a cut takes.
constexpr std::int32_t kMaxListedRecords = 65535;

// What each form says of a track whose listing stopped, in English: the
// text forms say it through Tr.
constexpr char kListingStopped[] = TrLater("listing stopped after 65535 records");

// How the walk of a track ended.
enum class TrackEnd : std::uint8_t {
  kWhole,       // every record of the track is listed (none, for an empty one)
  kStopped,     // the track holds more than kMaxListedRecords: the first so many are listed
  kUnreadable,  // the system broke the walk off: it holds more than are listed
};

struct TrackModel {
  std::int32_t track = -1;
  TrackEnd end = TrackEnd::kWhole;
  int error = 0;            // of kUnreadable, the system's reason (an errno value)
  std::int32_t listed = 0;  // the records in `records`, in stored order
  // The records the track holds: `listed`, but for a stopped track that was
  // counted, all the walk met; fewer than it holds when kUnreadable.
  std::int32_t count = 0;
  StoredRecord records[kMaxListedRecords];
  // Whose records `records` holds: the track start at `heldOffset` of image
  // `heldImage` (-1: none), all the tracks that start there have them. A
  // stopped track's count of all its records is `heldCount`, -1 before it
  // was counted.
  std::int32_t heldImage = -1;
  std::int32_t heldOffset = 0;
  std::int32_t heldCount = -1;

  // Forgets whose records it holds, as another file is read.
  void Forget() { heldImage = -1; }
};

// Walks `track` of the image selected in `reader` into `model`. With
// `counted`, a track that holds more records than can be listed is walked
// on to its end to count them; a count the system broke off is kUnreadable.
// A track that starts where the track walked before did takes that walk's
// records, as its own walk would give them.
void WalkTrack(D88Reader& reader, std::int32_t track, bool counted, TrackModel& model);
