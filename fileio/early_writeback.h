// Asks the system to start putting a new file's bytes on the disk while
// more are written, where it can: the sync at the end then waits for little.
#pragma once

#include <cstdint>

// Starts the writeback of the `count` bytes at `offset` of the file open
// for writing as `fd`, without waiting for it. False with errno where the
// system reports an I/O error of the file; a system that cannot start it
// is no failure (the sync at the end does it all).
bool StartWriteback(int fd, std::int64_t offset, std::int64_t count);
