// Whether other programs have a file open, and a lease that tells when one
// opens it: what a program must know before it puts a new file in the place
// of one that an emulator may hold (a program that keeps the old file open
// goes on writing into a file that no longer has a name).
//
// Leases are Linux's; the look into /proc works where /proc shows each
// process's descriptors. Elsewhere (Windows, macOS, the BSDs, WebAssembly)
// nothing here sees anything: FindOpeners returns -1, a lease is
// unavailable, and no folder is listed for leftovers.
#pragma once

#include <cstddef>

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

// A write lease on one descriptor (fcntl F_SETLEASE): granted only while no
// other descriptor of the file is open anywhere, this process's own second
// one included. While it is held, another program's open waits until the
// lease is given up or downgraded, and this process is sent SIGIO, which is
// caught here (its default action would end the process). An open for
// reading is let through at once by a downgrade to a read lease; an open for
// writing (or a truncation) at once by giving the lease up, and it is
// remembered, since that program may write into the file from then on. One
// lease at a time in a process.
class FileLease {
 public:
  enum class Result {
    kHeld,
    kOpenElsewhere,  // another descriptor of the file is open (EAGAIN, EBUSY)
    kUnavailable,    // not the file's owner, a file system without leases, not Linux
  };

  FileLease() = default;
  ~FileLease() { Release(); }
  FileLease(const FileLease&) = delete;
  FileLease& operator=(const FileLease&) = delete;

  // Takes the lease on the open descriptor `fd`.
  Result Take(int fd);
  // Whether another program opened the file for writing since Take; once it
  // has, the lease is given up already.
  bool OpenedForWriting() const;
  // Whether one opened it for reading only (the lease is a read lease then).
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
