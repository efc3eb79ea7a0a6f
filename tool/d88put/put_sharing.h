// d88put and the other programs that may have the image open, or have left
// files beside it: an emulator holding the disk would go on writing into the
// old image once the new one has its name, so the image is replaced only
// while no one else has it open, and no one opens it for writing meanwhile.
#pragma once

#include "diskimage/byte_file.h"
#include "fileio/file_lease.h"
#include "tool/d88put/put_log.h"

// Names each temporary file of `tag` that a stopped run left beside `target`
// and removes it (with `remove`; else says it would), unless some process
// still has it open: that one is named and kept. The caller holds the
// folder's lock, so no live run owns one. A folder that cannot be listed is
// left as it is, without a word.
void RemoveLeftovers(const char* target, const char* tag, bool remove, PutLog& log);

// Takes `lease` on `file`, the image's one open descriptor, or refuses (a
// problem) when another program has the image open, naming the program
// where /proc shows it. Where no lease can be had, what /proc shows decides.
bool KeepOthersOut(const char* image, const ByteFile& file, FileLease& lease, PutLog& log);

// Says (a problem) that the image, whose file is `target`, could not be
// opened because another program holds it, naming the program where /proc
// shows it.
void ReportHeldOpen(const char* image, const char* target, PutLog& log);

// Refuses (a problem) once another program has opened the image for
// writing during the run: its writes go into the image as it is.
bool NoWriterMeanwhile(const char* image, const FileLease& lease, PutLog& log);

// After the rename: gives the lease up, and says (a problem) when another
// program opened the image for writing too late to refuse the run.
bool NoWriterTooLate(const char* image, FileLease& lease, PutLog& log);
