#include "fileio/folder_room.h"

// The page's in-memory file system: one user, who may write every folder,
// and room as long as memory lasts.
int RoomForNewFile(const char*, std::int64_t) { return 0; }
