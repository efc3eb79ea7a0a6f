#include "fileio/rights_steps.h"

// Other POSIX systems name and call extended attributes otherwise, and the
// page's file system has none: none are copied.

Kept GiveAttributes(const char*, int, bool, RightsChange&) { return Kept::kAll; }
