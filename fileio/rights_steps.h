// The steps of KeepRights on POSIX systems, each in the file of the systems
// that have it: the write side's own.
#pragma once

#include "fileio/file_rights.h"

// Whether the rights on `path` let the process do `mode` (access's W_OK,
// X_OK) by its effective user and groups; false, with errno, only when they
// forbid it (EACCES or EPERM) or the file system does (EROFS): any other
// failure is left to the calls that do it.
bool RightsLet(const char* path, int mode);

// Gives the new file `fd` the owner and group of `original`.
Kept GiveOwner(int fd, const FileInfo& original, bool acceptChanges, RightsChange& change);

// Gives `fd` the extended attributes of `path`, and takes away those `path`
// has not (one inherited from a folder's default ACL).
Kept GiveAttributes(const char* path, int fd, bool acceptChanges, RightsChange& change);

// A call that failed while giving `kind` (errno, EIO when none): kFailed.
Kept RightFailed(RightsChange& change, RightsChange::Kind kind, const char* attribute = "");

// A right that cannot be given, for the reason in errno: kChanged.
Kept RightChanged(RightsChange& change, RightsChange::Kind kind, const char* attribute);
