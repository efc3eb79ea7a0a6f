#include "fileio/file_rights.h"

// Every file is the running user's own; the new file's access list and
// attributes are the Replacement's (LimitNewFile), and no mode is kept.
bool RightsLetWrite(const char*) { return true; }

bool OwnerOrRoot(const FileInfo&) { return true; }

std::uint32_t EffectiveUser() { return 0; }

Kept KeepRights(const char*, const FileInfo&, int, bool, RightsChange& change) {
  change = RightsChange{};
  return Kept::kAll;
}
