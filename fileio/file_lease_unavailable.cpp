#include <cerrno>

#include "fileio/file_lease.h"

// No leases here: no break to catch, and none is ever held.
void CatchLeaseBreaks() {}

FileLease::Result FileLease::Take(int, Kind) {
  error = ENOSYS;
  return Result::kUnavailable;
}

bool FileLease::OpenedForWriting() const { return false; }

bool FileLease::OpenedForReading() const { return false; }

bool FileLease::Release() { return false; }
