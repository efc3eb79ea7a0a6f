// d88list --json: the listing, and with --plan the plan report, as one JSON
// document for scripts, through the writer d88put --json uses too. Its fields are
// described in d88list(1); `format` is raised when one changes meaning.
#pragma once

#include <cstdint>

#include "tool/common/json_writer.h"

struct ListRun;

// The document's start, before the first file's object.
void JsonBeginListing(ListRun& run);

// The object of a file that gives no listing: its path and why not.
void JsonFileError(ListRun& run, const char* path, const char* error);

// The object of the file open in the run's reader, named `path` on the
// command line: the tracks of every image, or of image `image` alone (-1:
// of every one), and with `planned` 0 or more the plan of that image, whose
// records then say how d88list --map draws them. A read the system failed is
// the run's trouble. Returns the file's exit status: 0, 1 when a cut of the
// plan is not whole, 2 when an image header or a track cannot be read.
int JsonFile(ListRun& run, const char* path, std::int32_t image, std::int32_t planned);

// The document's end, after the last file's object.
void JsonEndListing(ListRun& run);
