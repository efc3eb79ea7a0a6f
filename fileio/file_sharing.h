// Whether other programs have a file open, and leases that tell when one
// opens it: what a program must know before it puts a new file in the place
// of one that an emulator may hold (a program that keeps the old file open
// goes on writing into a file that no longer has a name), or trusts a copy
// of a file that another program may write meanwhile.
//
// Leases are Linux's; the look into /proc works where /proc shows each
// process's descriptors. Elsewhere (Windows, macOS, the BSDs, WebAssembly)
// neither sees anything: FindOpeners returns -1, a lease is unavailable,
// and no folder is listed for leftovers; a ReadWatch compares what the
// system says of the file, which works everywhere.
#pragma once

#include <cstddef>

#include "diskimage/byte_file.h"
#include "diskimage/file_info.h"

// A process other than this one that has a file open.
struct FileOpener {
  long pid = 0;
  char name[32] = {};  // its command name (/proc/PID/comm), "" when unknown
};

// The processes other than this one that have `file` (its device and inode)
// open, as /proc shows them: only those whose descriptors this user may
// read, so never another user's unless this one is root. Writes the first
// `capacity` of them to `out`; returns how many it found in all, or -1 where
// there is no /proc to look in.
int FindOpeners(const FileInfo& file, FileOpener* out, int capacity);

// Makes this process answer the signal a lease break sends (SIGIO, whose
// default action would end it) with the handler FileLease needs, and lets
// that signal through. A program that takes a lease says so with this one
// call, before the first Take: signal handling is the program's, and until
// it has called this, Take takes no lease (kUnavailable). Where there are
// no leases it does nothing.
void CatchLeaseBreaks();

// A lease on one descriptor (fcntl F_SETLEASE). Another program's open that
// conflicts with it waits until the lease is given up or downgraded, and
// this process is sent SIGIO, which the handler of CatchLeaseBreaks answers
// at once, so that the opener never waits for the run.
//
// A write lease is granted only while no other descriptor of the file is
// open anywhere, this process's own second one included. An open for
// reading is let through by a downgrade to a read lease; an open for
// writing (or a truncation) by giving the lease up, and it is remembered,
// since that program may write into the file from then on.
//
// A read lease, on a descriptor open for reading only, is granted only
// while no descriptor of the file is open for writing anywhere; an open for
// writing (or a truncation) is let through by giving it up, and remembered.
//
// Either is granted only to the file's owner, or with CAP_LEASE. One lease
// at a time in a process.
class FileLease {
 public:
  enum class Kind { kWrite, kRead };
  enum class Result {
    kHeld,
    kOpenElsewhere,  // another descriptor of the file is open (for writing, for a read
                     // lease): EAGAIN, EBUSY
    kUnavailable,    // not the file's owner, a file system without leases, breaks not
                     // caught (CatchLeaseBreaks), not Linux
  };

  FileLease() = default;
  ~FileLease() { Release(); }
  FileLease(const FileLease&) = delete;
  FileLease& operator=(const FileLease&) = delete;

  // Takes a lease of `kind` on the open descriptor `fd`.
  Result Take(int fd, Kind kind = Kind::kWrite);
  // Whether another program opened the file for writing since Take; once it
  // has, the lease is given up already.
  bool OpenedForWriting() const;
  // Whether one opened it for reading only (a write lease is a read lease
  // then).
  bool OpenedForReading() const;
  // Gives the lease up, and tells whether another program opened the file
  // for writing up to then: an open whose kind cannot be told, at the very
  // moment of giving up, counts as one.
  bool Release();
  // The system's reason when Take did not give kHeld.
  int Error() const { return error; }

 private:
  // Where there are no leases (Windows, WebAssembly) nothing reads these.
  [[maybe_unused]] bool held = false;
  int error = 0;
};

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

// What a run that was stopped (killed) before it finished left beside a
// file: its temporary files, named ".NAME.TAG-XXXXXX" for the file NAME, as
// OutputFile::CreateBeside names them.
struct Leftover {
  const char* path = nullptr;  // in the file's folder; good until the next Next
  bool open = false;           // some process has it open: it is not dead
  int openers = 0;             // of those, how many /proc shows
  FileOpener opener;           // the first of them
};

class LeftoverFiles {
 public:
  LeftoverFiles() = default;
  ~LeftoverFiles();
  LeftoverFiles(const LeftoverFiles&) = delete;
  LeftoverFiles& operator=(const LeftoverFiles&) = delete;

  // Starts listing the folder of `target` (links resolved already) for the
  // temporary files of `tag` beside it; false when the folder cannot be
  // listed (errno says why).
  bool Start(const char* target, const char* tag);
  // The next such regular file, and whether it is open anywhere (a lease
  // tried on it, or where none can be had, /proc); false at the end.
  bool Next(Leftover& out);

 private:
  // Where no temporary files are looked for (Windows, WebAssembly) nothing
  // reads these.
  [[maybe_unused]] void* folder = nullptr;  // the listing (a DIR)
  [[maybe_unused]] std::size_t folderLength = 0;
  [[maybe_unused]] const char* base = nullptr;
  [[maybe_unused]] const char* tag = nullptr;
  [[maybe_unused]] char path[kMaxPathSize] = {};
};
