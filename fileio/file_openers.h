// Who else has a file open, as far as this system shows: a program that puts
// a new file in the place of one that an emulator may hold must know, since
// a program that keeps the old file open goes on writing into a file that no
// longer has a name.
//
// The look works where /proc shows each process's descriptors (Linux);
// elsewhere (Windows, macOS, the BSDs, WebAssembly) FindOpeners returns -1.
#pragma once

#include "diskimage/file_info.h"

// A process other than this one that has a file open.
struct FileOpener {
  long pid = 0;
  char name[32] = {};  // its command name (/proc/PID/comm), "" when unknown
};

// The processes other than this one that have `file` (its device and inode)
// open, as /proc shows them: only those whose descriptors this user may
// read, so never another user's unless this one is root. Writes the first
// `capacity` of them to `out`; returns how many it found in all, or -1 where
// there is no /proc to look in.
int FindOpeners(const FileInfo& file, FileOpener* out, int capacity);
