// One run of d88list: the file it reads and everything it keeps while it
// lists, plans, maps or writes JSON, so that a process can run it again.
#pragma once

#include <cstdint>

#include "diskimage/byte_file.h"
#include "diskimage/d88_format.h"
#include "diskimage/d88_reader.h"
#include "tool/common/image_extent.h"
#include "tool/d88list/json_listing.h"
#include "tool/d88list/map_listing.h"
#include "tool/d88list/plan_report.h"
#include "tool/d88list/track_model.h"

// Too big for a stack (the records alone are 1.5 MB): the program keeps one
// in static storage, and every run starts it afresh.
struct ListRun {
  ByteFile imageFile;
  D88Reader reader;
  // The file being listed, and whether the system failed a read of it: a
  // failing device, not a damaged disk, which makes the file's status 2.
  const char* path = "";
  bool troubled = false;
  // The tracks of the selected image already said to be unreadable: a track
  // is said once, however many cuts and notes meet it.
  std::int32_t toldImage = -1;
  bool told[kTrackSlots] = {};
  // Whether a file's text has had its "==> PATH <==" line.
  bool headed = false;
  TrackModel track;  // the one walk's records, for every form
  CutReporting cuts;
  TakenPlaces places;
  JsonPlace json;
  // Where the images of the file lie, read once for the file by Extents.
  ImageExtents extents;
  bool extentsRead = false;

  // Forgets what an earlier run left: its file, its trouble, its document.
  void Start();
  // Starts on the file `path`, without trouble yet.
  void StartFile(const char* path);
  // Where the images of the open file lie: read at the first call for the
  // file, as every cut's report asks the same.
  const ImageExtents& Extents();
  // Walks `track` of the selected image into `track` (see WalkTrack); a walk
  // the system broke off is trouble.
  const TrackModel& WalkTrack(std::int32_t track, bool counted = false);
  // Says on standard error, once per track of an image, that the system
  // failed a read of `track` (-1: of no track) for `error`, an errno value
  // (0: EIO), and makes the file's status 2.
  void Unreadable(std::int32_t track, int error);
  // Closes the image file.
  void CloseFile();
};
