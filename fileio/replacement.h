// A file replaced atomically by a new one written beside it, and the rename
// that puts one file in another's place.
//
// Every operation reports failure by its result and leaves the system's
// reason in errno; a Replacement also keeps it (Error()). Paths are the
// system's own (bytes on POSIX systems).
#pragma once

#include <cstdint>

#include "diskimage/file_info.h"
#include "fileio/early_writeback.h"
#include "fileio/file_rights.h"
#include "fileio/output_file.h"
#include "fileio/system_copy.h"

// Puts `from` in place of `to` in one step: a reader of `to` sees the old
// file or the new one, never a mix. `to` may exist; on Windows both are
// taken as full paths and the replacement is written through; a `to` that
// another program holds open fails with errno EBUSY.
bool RenameOver(const char* from, const char* to);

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
// Begun with BeginNew, there is no target yet: the new file is made as a
// file created under the name would be, and Commit gives it the name only
// while the name is free (PublishNew), failing the step kRename with EEXIST
// where another program took it meanwhile. Until then no one sees a file
// under the name, whole or not.
//
// Until Commit or Abandon, the signals that end a run remove the new file in
// a program that asked for it (RemoveTemporaryOnSignals); one that comes
// while Commit swaps the names waits until they are settled (the old file
// gone, or put back), and nothing else here changes how the process handles
// a signal.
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
  // `target` is a name nothing has yet.
  bool BeginNew(const char* target, const char* tag);
  bool Write(const std::uint8_t* bytes, std::int64_t count);
  // Has the system copy `count` bytes at `offset` of the file open for
  // reading as `from` onto the end of the new file, as far as it can;
  // `copied` says how many it did. kCopied: all of them; kEnded: `from`
  // ended first; kUnsupported: it copies these files not so, and the rest is
  // left to Write; kFailed: the step kWrite failed.
  SystemCopy Copy(int from, std::int64_t offset, std::int64_t count, std::int64_t& copied);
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
  // still under Path(), as it could not be removed (Error() says why); begun
  // with BeginNew, the new file is, as a second name of it.
  bool OldFileLeft() const { return oldFileLeft; }

 private:
  bool Fail(Step step, int reason);
  // What Begin and BeginNew share: the new file beside `target`.
  bool Create(const char* target, const char* tag, std::uint32_t mode);
  // Starts the writeback of what was written since it last started, once
  // that is kWritebackBytes or more (with `all`, whatever it is).
  bool WriteBack(bool all);
  // The system's own parts: each platform's file has them.
  // Lets no one do more with the new file than with the target, before its
  // first byte goes in.
  bool LimitNewFile();
  // Puts the new file in the target's place, the target checked unchanged
  // just before.
  bool PutInPlace();

  OutputFile file;
  // After the file: it is done with the file's descriptor before the file
  // closes it.
  EarlyWriteback writeback;
  const char* target = nullptr;
  FileInfo original;
  bool pending = false;  // a new file exists under Path()
  bool acceptChanges = false;
  bool fresh = false;  // begun with BeginNew: no file to replace
  bool oldFileLeft = false;
  RightsChange change;
  std::uint32_t attributes = 0;  // on Windows, the target's file attributes at Begin
  Step failed = Step::kNone;
  int error = 0;
  std::int64_t written = 0;      // bytes of the new file, written or copied
  std::int64_t writtenBack = 0;  // the first of them whose writeback has started
};
