// A file that a program copies from while other programs may write it.
#pragma once

#include "diskimage/byte_file.h"
#include "fileio/file_lease.h"

// What became of a file while it was read, as far as can be seen.
enum class ReadCheck {
  kUnchanged,
  kOpenedForWriting,  // another program opened it for writing (a read lease told)
  kChanged,           // it is no longer as it was opened (another file, size, times)
  kNotLooked,         // the system could not say (errno says why)
};

// Watches a file that a program copies from while other programs may write
// it: what was read is one state of the file only when it stayed as it was
// opened. A read lease, where one is granted, tells at once of a writer
// that opens the file meanwhile; what the system says of the file (device,
// inode, size, modification and change time, compared with what it said at
// the open) tells of one that had it open before, or where no lease is had.
class ReadWatch {
 public:
  // Starts watching `file`, open for reading only; a lease that cannot be
  // had leaves the comparison alone to tell.
  void Start(const ByteFile& file);
  // Whether the file is still as it was opened and no one opened it for
  // writing since Start. A writer told of is told of after Stop too.
  ReadCheck Check() const;
  // Takes the lease again after this process's own open for writing gave it
  // up (a name it meant to write turned out to be the file watched). A
  // writer that opened the file meanwhile still holds it open, so the lease
  // cannot be had: that counts as its open.
  void Resume();
  // Gives the lease up.
  void Stop();

 private:
  FileLease lease;
  const ByteFile* file = nullptr;
  bool writerSeen = false;  // Resume found the file open for writing
};
