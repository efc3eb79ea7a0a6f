// Leases that tell when another program opens a file: Linux's (fcntl
// F_SETLEASE). Elsewhere (Windows, macOS, the BSDs, WebAssembly) a lease is
// unavailable.
#pragma once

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
