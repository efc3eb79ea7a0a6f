#include "fileio/file_rights.h"

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/types.h>
#include <sys/xattr.h>
#define D88_KEEPS_ATTRIBUTES 1
#endif

#ifndef _WIN32
namespace {

// A name of up to 255 bytes, as Linux allows; a longer one is cut.
void CopyName(char (&out)[256], const char* name) {
  std::size_t i = 0;
  for (; i + 1 < sizeof out && name[i] != '\0'; ++i) out[i] = name[i];
  out[i] = '\0';
}

Kept Failed(RightsChange& change, RightsChange::Kind kind, const char* attribute = "") {
  const int reason = errno != 0 ? errno : EIO;
  change.kind = kind;
  CopyName(change.attribute, attribute);
  errno = reason;
  return Kept::kFailed;
}

#ifdef D88_KEEPS_ATTRIBUTES
// What Linux allows at most for a list of names, and for one value.
constexpr std::size_t kMaxAttributes = 65536;
char oldNames[kMaxAttributes];
char newNames[kMaxAttributes];
char oldValue[kMaxAttributes];
char newValue[kMaxAttributes];

// Whether `name` is among the `size` bytes of NUL-ended names at `names`.
bool Listed(const char* names, ssize_t size, const char* name) {
  for (const char* at = names; at < names + size; at += std::strlen(at) + 1) {
    if (std::strcmp(at, name) == 0) return true;
  }
  return false;
}

// The reasons for which an attribute cannot be given at all: the file system
// takes no such attribute (ENOTSUP), or the user may not set it (a file
// capability, another's security label), or the value means nothing here
// (an ACL naming a user this system cannot map).
bool CannotBeGiven(int reason) {
  return reason == ENOTSUP || reason == EPERM || reason == EACCES || reason == EINVAL;
}

// Reads a list of names; a file system with no extended attributes has
// none.
ssize_t ListOrNone(ssize_t size) { return size < 0 && errno == ENOTSUP ? 0 : size; }

Kept Changed(RightsChange& change, RightsChange::Kind kind, const char* name) {
  change.kind = kind;
  change.reason = errno;
  CopyName(change.attribute, name);
  return Kept::kChanged;
}

// Gives `fd` the extended attributes of `path`, and takes away those `path`
// has not (one inherited from a folder's default ACL).
Kept KeepAttributes(const char* path, int fd, bool acceptChanges, RightsChange& change) {
  const ssize_t oldSize = ListOrNone(listxattr(path, oldNames, sizeof oldNames));
  if (oldSize < 0) return Failed(change, RightsChange::Kind::kAttributesRead);
  const ssize_t newSize = ListOrNone(flistxattr(fd, newNames, sizeof newNames));
  if (newSize < 0) return Failed(change, RightsChange::Kind::kAttributeLost);
  for (const char* name = oldNames; name < oldNames + oldSize; name += std::strlen(name) + 1) {
    const ssize_t size = getxattr(path, name, oldValue, sizeof oldValue);
    // One removed since the list was read is a change the last check before
    // the rename sees (the change time).
    if (size < 0 && errno == ENODATA) continue;
    if (size < 0) return Failed(change, RightsChange::Kind::kAttributesRead);
    // One the new file has already with the same value, such as a security
    // label, is kept.
    const ssize_t has = fgetxattr(fd, name, newValue, sizeof newValue);
    if (has == size && std::memcmp(newValue, oldValue, static_cast<std::size_t>(size)) == 0) {
      continue;
    }
    if (fsetxattr(fd, name, oldValue, static_cast<std::size_t>(size), 0) == 0) continue;
    if (!CannotBeGiven(errno)) return Failed(change, RightsChange::Kind::kAttributeLost, name);
    if (!acceptChanges) return Changed(change, RightsChange::Kind::kAttributeLost, name);
  }
  for (const char* name = newNames; name < newNames + newSize; name += std::strlen(name) + 1) {
    if (Listed(oldNames, oldSize, name)) continue;
    if (fremovexattr(fd, name) == 0 || errno == ENODATA) continue;
    if (!CannotBeGiven(errno)) return Failed(change, RightsChange::Kind::kAttributeAdded, name);
    if (!acceptChanges) return Changed(change, RightsChange::Kind::kAttributeAdded, name);
  }
  return Kept::kAll;
}
#endif

}  // namespace
#endif

#ifdef _WIN32
bool RightsLetWrite(const char*) { return true; }

bool OwnerOrRoot(const FileInfo&) { return true; }

std::uint32_t EffectiveUser() { return 0; }

Kept KeepRights(const char*, const FileInfo&, int, bool, RightsChange& change) {
  change = RightsChange{};
  return Kept::kAll;
}
#else
bool RightsLetWrite(const char* path) {
#ifdef __EMSCRIPTEN__
  (void)path;
  return true;
#else
  // access asks by the real IDs, through the old call that every sandbox
  // lets through (some refuse faccessat2, which AT_EACCESS needs); they are
  // the effective ones unless the program runs setuid or setgid.
  const bool plain = getuid() == geteuid() && getgid() == getegid();
  const int result = plain ? access(path, W_OK) : faccessat(AT_FDCWD, path, W_OK, AT_EACCESS);
  return result == 0 || (errno != EACCES && errno != EPERM);
#endif
}

bool OwnerOrRoot(const FileInfo& info) {
#ifdef __EMSCRIPTEN__
  (void)info;
  return true;
#else
  return geteuid() == 0 || geteuid() == static_cast<uid_t>(info.owner);
#endif
}

std::uint32_t EffectiveUser() { return static_cast<std::uint32_t>(geteuid()); }

Kept KeepRights(const char* path, const FileInfo& original, int fd, bool acceptChanges,
                RightsChange& change) {
  change = RightsChange{};
  struct stat st;
#ifndef __EMSCRIPTEN__
  if (fchown(fd, static_cast<uid_t>(original.owner), static_cast<gid_t>(original.group)) != 0) {
    // Not root: the file cannot be given away, nor to a group its owner is
    // not in.
    if (errno != EPERM && errno != EINVAL) return Failed(change, RightsChange::Kind::kOwner);
    if (fstat(fd, &st) != 0) return Failed(change, RightsChange::Kind::kOwner);
    if (!acceptChanges) {
      const bool owner = st.st_uid != static_cast<uid_t>(original.owner);
      change.kind = owner ? RightsChange::Kind::kOwner : RightsChange::Kind::kGroup;
      change.was = owner ? original.owner : original.group;
      change.now = static_cast<std::uint32_t>(owner ? st.st_uid : st.st_gid);
      return Kept::kChanged;
    }
  }
#endif
#ifdef D88_KEEPS_ATTRIBUTES
  const Kept attributes = KeepAttributes(path, fd, acceptChanges, change);
  if (attributes != Kept::kAll) return attributes;
#else
  (void)path;
#endif
  const std::uint32_t mode = original.mode & 07777u;
  if (fchmod(fd, static_cast<mode_t>(mode)) != 0 || fstat(fd, &st) != 0) {
    return Failed(change, RightsChange::Kind::kMode);
  }
  // A setgid bit for a group the user is not in is dropped without a word.
  const std::uint32_t now = static_cast<std::uint32_t>(st.st_mode) & 07777u;
  if (now != mode && !acceptChanges) {
    change.kind = RightsChange::Kind::kMode;
    change.was = mode;
    change.now = now;
    return Kept::kChanged;
  }
  return Kept::kAll;
}
#endif
