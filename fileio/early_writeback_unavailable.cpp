#include "fileio/early_writeback.h"

// No call starts a writeback here: the sync at the end does it all.
bool StartWriteback(int, std::int64_t, std::int64_t) { return true; }
