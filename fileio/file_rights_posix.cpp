/*
 * Carries an old file's rights to its replacement through an open descriptor, step by step. The
 * owner and attribute steps share the caller's RightsChange, and the first result other than kAll
 * is returned at once. RightFailed leaves the reason in errno, RightChanged in the change itself.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fileio/file_rights.h"
#include "fileio/rights_steps.h"

namespace {

// A name of up to 255 bytes, as Linux allows; a longer one is cut.
void CopyName(char (&out)[256], const char* name) {
  std::size_t i = 0;
  for (; i + 1 < sizeof out && name[i] != '\0'; ++i) out[i] = name[i];
  out[i] = '\0';
}

}  // namespace

Kept RightFailed(RightsChange& change, RightsChange::Kind kind, const char* attribute) {
  // A failure never reports errno 0: EIO stands in.
  const int reason = errno != 0 ? errno : EIO;
  change.kind = kind;
  CopyName(change.attribute, attribute);
  errno = reason;
  return Kept::kFailed;
}

Kept RightChanged(RightsChange& change, RightsChange::Kind kind, const char* attribute) {
  change.kind = kind;
  // Call this before anything else can overwrite errno.
  change.reason = errno;
  CopyName(change.attribute, attribute);
  return Kept::kChanged;
}

std::uint32_t EffectiveUser() { return static_cast<std::uint32_t>(geteuid()); }

Kept KeepRights(const char* path, const FileInfo& original, int fd, bool acceptChanges,
                RightsChange& change) {
  change = RightsChange{};
  const Kept owner = GiveOwner(fd, original, acceptChanges, change);
  if (owner != Kept::kAll) return owner;
  const Kept attributes = GiveAttributes(path, fd, acceptChanges, change);
  if (attributes != Kept::kAll) return attributes;
  // Drops the file type bits: 0100644 becomes 0644.
  const std::uint32_t mode = original.mode & 07777u;
  struct stat st;
  if (fchmod(fd, static_cast<mode_t>(mode)) != 0 || fstat(fd, &st) != 0) {
    return RightFailed(change, RightsChange::Kind::kMode);
  }
  // A setgid bit for a group the user is not in is dropped without a word.
  const std::uint32_t now = static_cast<std::uint32_t>(st.st_mode) & 07777u;
  // Example: 02755 read back as 0755 gives kChanged, or kAll under acceptChanges with the
  // difference left unrecorded.
  if (now != mode && !acceptChanges) {
    change.kind = RightsChange::Kind::kMode;
    change.was = mode;
    change.now = now;
    return Kept::kChanged;
  }
  return Kept::kAll;
}
