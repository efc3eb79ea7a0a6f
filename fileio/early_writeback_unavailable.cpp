#include "fileio/early_writeback.h"

// No call starts a writeback here: the sync at the end does it all.
bool EarlyWriteback::Start(int, std::int64_t, std::int64_t, bool) { return true; }

bool EarlyWriteback::Wait() { return true; }
