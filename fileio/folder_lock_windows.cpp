#include "fileio/folder_lock.h"

// No lock to take, and MoveFileExW wrote the rename through: nothing is
// held, nothing to sync.
FolderLock::~FolderLock() {}

bool FolderLock::Take(const char*) { return true; }

bool FolderLock::SyncAndRelease() { return true; }
