/*
 * Combines a read lease, which tells of an open for writing, with a comparison of the file's
 * details then and now. Start keeps only a pointer to the ByteFile, which must outlive later calls
 * of Resume and Check.
 */
#include "fileio/read_watch.h"

#include <cerrno>

void ReadWatch::Start(const ByteFile& opened) {
  file = &opened;
  writerSeen = false;
  lease.Take(opened.Descriptor(), FileLease::Kind::kRead);
}

void ReadWatch::Resume() {
  if (file == nullptr || !lease.OpenedForWriting()) return;
  if (lease.Take(file->Descriptor(), FileLease::Kind::kRead) == FileLease::Result::kOpenElsewhere) {
    writerSeen = true;
  }
}

ReadCheck ReadWatch::Check() const {
  // A writer counts even if it has changed nothing yet.
  if (writerSeen || lease.OpenedForWriting()) return ReadCheck::kOpenedForWriting;
  if (file == nullptr) {
    errno = EBADF;
    return ReadCheck::kNotLooked;
  }
  FileInfo now;
  if (!InfoOfDescriptor(file->Descriptor(), now)) return ReadCheck::kNotLooked;
  return Untouched(file->Info(), now) ? ReadCheck::kUnchanged : ReadCheck::kChanged;
}

void ReadWatch::Stop() { lease.Release(); }
