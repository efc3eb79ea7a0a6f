#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include "fileio/rights_steps.h"

namespace {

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

}  // namespace

Kept GiveAttributes(const char* path, int fd, bool acceptChanges, RightsChange& change) {
  const ssize_t oldSize = ListOrNone(listxattr(path, oldNames, sizeof oldNames));
  if (oldSize < 0) return RightFailed(change, RightsChange::Kind::kAttributesRead);
  const ssize_t newSize = ListOrNone(flistxattr(fd, newNames, sizeof newNames));
  if (newSize < 0) return RightFailed(change, RightsChange::Kind::kAttributeLost);
  for (const char* name = oldNames; name < oldNames + oldSize; name += std::strlen(name) + 1) {
    const ssize_t size = getxattr(path, name, oldValue, sizeof oldValue);
    // One removed since the list was read is a change the last check before
    // the rename sees (the change time).
    if (size < 0 && errno == ENODATA) continue;
    if (size < 0) return RightFailed(change, RightsChange::Kind::kAttributesRead);
    // One the new file has already with the same value, such as a security
    // label, is kept.
    const ssize_t has = fgetxattr(fd, name, newValue, sizeof newValue);
    if (has == size && std::memcmp(newValue, oldValue, static_cast<std::size_t>(size)) == 0) {
      continue;
    }
    if (fsetxattr(fd, name, oldValue, static_cast<std::size_t>(size), 0) == 0) continue;
    if (!CannotBeGiven(errno)) return RightFailed(change, RightsChange::Kind::kAttributeLost, name);
    if (!acceptChanges) return RightChanged(change, RightsChange::Kind::kAttributeLost, name);
  }
  for (const char* name = newNames; name < newNames + newSize; name += std::strlen(name) + 1) {
    if (Listed(oldNames, oldSize, name)) continue;
    if (fremovexattr(fd, name) == 0 || errno == ENODATA) continue;
    if (!CannotBeGiven(errno))
      return RightFailed(change, RightsChange::Kind::kAttributeAdded, name);
    if (!acceptChanges) return RightChanged(change, RightsChange::Kind::kAttributeAdded, name);
  }
  return Kept::kAll;
}
