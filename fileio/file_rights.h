// Who may write a file, and the rights of an old file given to the new one
// that replaces it: its owner and group, its extended attributes (an ACL is
// one) and its permission bits, setuid, setgid and sticky included.
//
// Rights are by the process's effective user and groups. Extended attributes
// are kept on Linux only: other POSIX systems name and call them otherwise,
// and there they are not copied. On Windows, and in the WebAssembly build
// (no other users, no extended attributes), every file is the running user's
// own, writable unless its mode says otherwise, and only the mode is kept.
#pragma once

#include <cstdint>

#include "diskimage/file_info.h"

// Whether the rights on the file `path` (its mode bits, its ACL) let the
// process write it; false only when they forbid it (EACCES or EPERM, left in
// errno): any other failure is left to the calls that write.
bool RightsLetWrite(const char* path);

// Whether the process runs as the owner of the file `info` tells of, or as
// root.
bool OwnerOrRoot(const FileInfo& info);

// The process's effective user ID.
std::uint32_t EffectiveUser();

// A right of the old file the new one would not have, or, when a call
// failed, the right it was giving.
struct RightsChange {
  enum class Kind {
    kNone,
    kOwner,           // the owner (or, when a call failed, the owner and group)
    kGroup,           //
    kAttributesRead,  // the old file's extended attributes could not be read
    kAttributeLost,   // `attribute` (empty: the new file's list could not be read)
    kAttributeAdded,  // the new file has `attribute` and the old one has not
    kMode,            // the permission bits
  };
  Kind kind = Kind::kNone;
  std::uint32_t was = 0;     // the old file's owner, group or mode
  std::uint32_t now = 0;     // the new file's
  char attribute[256] = {};  // the extended attribute's name (255 bytes at most)
  int reason = 0;            // why the attribute could not be set or removed
};

enum class Kept { kAll, kChanged, kFailed };

// Gives the new file open as `fd` the rights of the old file `original` at
// `path`, in the order that keeps them: owner and group (a chown clears
// setuid, setgid and file capabilities), then the extended attributes (an
// ACL sets the group bits), then the mode, checked after. Called after the
// last write, which clears setuid, setgid and capabilities too.
//
// kChanged: a right cannot be given (`change` says which); the first one
// ends the call, unless `acceptChanges`, when every other right is given and
// the result is kAll. kFailed: a call failed otherwise (errno; `change.kind`
// says which right it was giving).
Kept KeepRights(const char* path, const FileInfo& original, int fd, bool acceptChanges,
                RightsChange& change);
