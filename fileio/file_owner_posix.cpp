#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fileio/file_rights.h"
#include "fileio/rights_steps.h"

// Who owns a file and who may write it, on a system of several users.

bool RightsLet(const char* path, int mode) {
  // access asks by the real IDs, through the old call that every sandbox
  // lets through (some refuse faccessat2, which AT_EACCESS needs); they are
  // the effective ones unless the program runs setuid or setgid.
  const bool plain = getuid() == geteuid() && getgid() == getegid();
  const int result = plain ? access(path, mode) : faccessat(AT_FDCWD, path, mode, AT_EACCESS);
  return result == 0 || (errno != EACCES && errno != EPERM && errno != EROFS);
}

bool RightsLetWrite(const char* path) {
  // A read-only file system is for the calls that write to say.
  return RightsLet(path, W_OK) || errno == EROFS;
}

bool OwnerOrRoot(const FileInfo& info) {
  return geteuid() == 0 || geteuid() == static_cast<uid_t>(info.owner);
}

Kept GiveOwner(int fd, const FileInfo& original, bool acceptChanges, RightsChange& change) {
  if (fchown(fd, static_cast<uid_t>(original.owner), static_cast<gid_t>(original.group)) == 0) {
    return Kept::kAll;
  }
  // Not root: the file cannot be given away, nor to a group its owner is
  // not in.
  if (errno != EPERM && errno != EINVAL) return RightFailed(change, RightsChange::Kind::kOwner);
  struct stat st;
  if (fstat(fd, &st) != 0) return RightFailed(change, RightsChange::Kind::kOwner);
  if (acceptChanges) return Kept::kAll;
  const bool owner = st.st_uid != static_cast<uid_t>(original.owner);
  change.kind = owner ? RightsChange::Kind::kOwner : RightsChange::Kind::kGroup;
  change.was = owner ? original.owner : original.group;
  change.now = static_cast<std::uint32_t>(owner ? st.st_uid : st.st_gid);
  return Kept::kChanged;
}
