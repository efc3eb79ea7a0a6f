#include "fileio/file_openers.h"

// No /proc here to show whose descriptors lead where.
int FindOpeners(const FileInfo&, FileOpener*, int) { return -1; }
