#include "fileio/file_rights.h"
#include "fileio/rights_steps.h"

// The page's in-memory file system has one user, who owns every file and
// may write every one its mode lets.

bool RightsLetWrite(const char*) { return true; }

bool OwnerOrRoot(const FileInfo&) { return true; }

Kept GiveOwner(int, const FileInfo&, bool, RightsChange&) { return Kept::kAll; }
