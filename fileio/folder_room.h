// Whether a new file could be made beside another, as far as the system
// tells without making one: what a dry run asks before it says that the
// real run would go ahead.
#pragma once

#include <cstdint>

// The reason (an errno) a new file of `size` bytes beside `target` (links
// resolved already), in its folder, would fail, or 0 when the system shows
// none: EACCES when the process (by its effective user and groups) may not
// write and search the folder, EROFS when the file system is read-only,
// ENOSPC when its free room for the process is less than `size`. A question
// the system does not answer shows no reason: the real write tells.
// Windows tells of a read-only volume and of the room alone; the page's
// in-memory file system shows none.
int RoomForNewFile(const char* target, std::int64_t size);
