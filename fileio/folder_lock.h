// Programs that replace files in one folder take turns: each holds an
// exclusive lock (flock) on a descriptor of the folder itself, which leaves
// no lock file behind and is let go however the process ends. Only programs
// that take it wait; others are not kept out. Windows has no such lock:
// there Take locks nothing and succeeds.
#pragma once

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
  // folder is synced (a close that fails counts as a failed sync), also
  // when Take opened it but could not lock it, and a folder Take could not
  // open fails for the reason it gave; Windows wrote the rename through
  // already.
  bool SyncAndRelease();
  // The system's reason for the call that failed.
  int Error() const { return error; }

 private:
  int fd = -1;
  int error = 0;
};
