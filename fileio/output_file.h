// The write side of the file layer: a file written whole or reported, and a
// file replaced atomically by a new one written beside it.
//
// Every operation reports failure by its result and leaves the system's
// reason in errno; the objects also keep it (Error()) for the message that
// reports it, whatever calls come between. Paths are the system's own (bytes
// on POSIX systems).
#pragma once

#include <cstddef>
#include <cstdint>

#include "diskimage/file_info.h"
#include "fileio/file_rights.h"

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // closes a file still open, without a word
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates `path`, or opens the regular file there, for writing, without
  // waiting on the way: a FIFO with no reader would hold the open up, and one
  // with a reader, or a device, would take the bytes as no file keeps them.
  // A name that leads (links followed) to anything other than a regular file
  // is refused untouched (errno EINVAL), and Refused() says what it is. A file
  // there keeps its bytes until Truncate, so that the caller can look at
  // Info() first.
  bool CreateRegular(const char* path);
  // Empties the open file.
  bool Truncate();
  // Creates `path` for writing only where nothing has that name yet, not
  // even a link that leads nowhere; fails with EEXIST otherwise.
  bool CreateNew(const char* path);
  // Creates a new file, exclusively and under a unique name, in the folder of
  // `target`: ".NAME.TAG-XXXXXX" for a target named NAME, so that a rename
  // over the target stays within one file system.
  bool CreateBeside(const char* target, const char* tag);
  // Writes all `count` bytes, or fails.
  bool Write(const std::uint8_t* bytes, std::int64_t count);
  // Puts what was written on the disk (fsync).
  bool Sync();
  // Sets the permission bits (07777) on POSIX systems; nothing to do on Windows.
  bool SetMode(std::uint32_t mode);
  bool Close();

  bool IsOpen() const { return fd >= 0; }
  // What the system said of the file CreateRegular opened, through its
  // descriptor.
  const FileInfo& Info() const { return info; }
  // What the last CreateRegular refused; kRegular when it refused nothing.
  FileType Refused() const { return refused; }
  int Descriptor() const { return fd; }
  // The path the file was created under.
  const char* Path() const { return path; }
  // The system's reason for the last call that failed.
  int Error() const { return error; }

 private:
  bool Failed();  // keeps errno as the reason, and fails
  bool CreateNamed(const char* name, bool exclusive);

  int fd = -1;
  int error = 0;
  FileInfo info;
  FileType refused = FileType::kRegular;
  char path[kMaxPathSize] = {};
};

// Makes a write past the file size limit (ulimit -f) fail with EFBIG, for the
// program to report, instead of ending the process with SIGXFSZ, which leaves
// a file cut short without a word. It changes the process's handling of that
// signal, so only a program calls it (and Replacement::Begin). Windows has no
// such limit.
void FailWritesPastSizeLimit();

// The length of the folder part of `path`, its last separator included (0 for
// a name alone).
std::size_t FolderLength(const char* path);

// Removes the file `path` (a link, not what it points to).
bool RemoveFile(const char* path);

// Puts `from` in place of `to` in one step: a reader of `to` sees the old
// file or the new one, never a mix. `to` may exist; on Windows both are
// taken as full paths and the replacement is written through; a `to` that
// another program holds open fails with errno EBUSY.
bool RenameOver(const char* from, const char* to);

// The path of the file `path` names, with every symbolic link followed (on
// Windows the full path), into `out` of `size` bytes.
bool ResolvePath(const char* path, char* out, std::size_t size);

// Programs that replace files in one folder take turns: each holds an
// exclusive lock (flock) on a descriptor of the folder itself, which leaves
// no lock file behind and is let go however the process ends. Only programs
// that take it wait; others are not kept out. Windows has no such lock:
// there Take locks nothing and succeeds.
class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();  // lets go, without a word
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Waits until no other holder has the folder of `path` (links resolved
  // already), and takes it.
  bool Take(const char* path);
  // Makes a rename in the folder last, and lets go: on POSIX systems the
  // folder is synced (a close that fails counts as a failed sync); Windows
  // wrote the rename through already.
  bool SyncAndRelease();
  // The system's reason for the call that failed.
  int Error() const { return error; }

 private:
  int fd = -1;
  int error = 0;
};

// A file replaced by a new one written beside it, all or nothing. Begin
// creates the new file in the target's folder, so that the rename stays on
// one file system, readable and writable by its owner alone; Finish gives it
// the target's rights (owner and group, extended attributes, permission bits:
// see KeepRights) and puts it on the disk; Commit renames it over the target, but only while the
// target is still the file it was when the work began (the same file, size, modification and change
// time, to the nanosecond), so that nothing another program did to it meanwhile is undone. On
// Linux it swaps the two (RENAME_EXCHANGE) and removes the old one only when what the swap took
// out of the name is still that file: one renamed there in between is swapped back. Abandon
// removes the new file. The target is untouched until Commit succeeds.
//
// On POSIX systems, until Commit or Abandon, SIGINT, SIGTERM and SIGHUP (those
// not ignored already) remove the new file and then end the process as they
// would have; SIGXFSZ is ignored, so that a write past the file size limit
// fails with EFBIG and is reported instead of ending the process silently.
class Replacement {
 public:
  // The step that failed.
  // kKeep: a call that gives the target's rights failed; kRights: one of them
  // cannot be given (Change() says which of both). kSwapBack: the target's
  // name held another file at the swap, and it could not be swapped back:
  // the new file has the name, and that file is under Path().
  enum class Step {
    kNone,
    kCreate,
    kMode,
    kWrite,
    kKeep,
    kRights,
    kFinish,
    kCheck,
    kChanged,
    kRename,
    kSwapBack,
    kRemove
  };

  // `original` is what the target was when the work began; `target` has its
  // links resolved already.
  bool Begin(const char* target, const FileInfo& original, const char* tag);
  bool Write(const std::uint8_t* bytes, std::int64_t count);
  // Rights of the target that cannot be given are let go, instead of failing
  // Finish.
  void AcceptChangedRights() { acceptChanges = true; }
  bool Finish();
  bool Commit();
  // Removes the new file, if one was made and not renamed.
  bool Abandon();

  // The new file's path.
  const char* Path() const { return file.Path(); }
  Step FailedStep() const { return failed; }
  const RightsChange& Change() const { return change; }
  // The system's reason for the failed step (0 for kChanged).
  int Error() const { return error; }
  // After a Commit: the old file, which the new one was swapped with, is
  // still under Path(), as it could not be removed (Error() says why).
  bool OldFileLeft() const { return oldFileLeft; }

 private:
  bool Fail(Step step, int reason);

  OutputFile file;
  const char* target = nullptr;
  FileInfo original;
  bool pending = false;  // a new file exists under Path()
  bool acceptChanges = false;
  bool oldFileLeft = false;
  RightsChange change;
#ifdef _WIN32
  unsigned long attributes = 0;  // the target's file attributes at Begin
#endif
  Step failed = Step::kNone;
  int error = 0;
};
