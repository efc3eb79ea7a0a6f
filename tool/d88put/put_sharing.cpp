/*
 * Keeps a run from replacing an image that another program has open, and words the refusals. The
 * lease is taken before the image is read, looked at again just before the rename and released
 * after it, so an open for writing is either a refusal or, once the image is replaced, a late
 * warning.
 */
#include "tool/d88put/put_sharing.h"

#include <cerrno>
#include <cstdio>

#include "diskimage/file_info.h"
#include "fileio/file_openers.h"
#include "tool/common/leftover_report.h"
#include "tool/d88put/put_problems.h"

namespace {

// A leftover's line, as d88put says one: a note.
void NoteLeftover(void* log, const char* format, const char* path, const char* more) {
  static_cast<PutLog*>(log)->Note(format, path, more);
}

}  // namespace

void RemoveLeftovers(const char* target, const char* tag, bool remove, PutLog& log) {
  // Leftovers are notes, not problems, so they do not raise the count that refuses a run.
  RemoveLeftovers(target, tag, remove, NoteLeftover, &log);
}

bool KeepOthersOut(const char* image, const ByteFile& file, FileLease& lease, PutLog& log) {
  const FileLease::Result result = lease.Take(file.Descriptor());
  // A lease that is held settles it; otherwise a count of 0 or less refuses only if the lease
  // itself reported another opener.
  if (result == FileLease::Result::kHeld) return true;
  FileOpener first;
  const int count = FindOpeners(file.Info(), &first, 1);
  if (result == FileLease::Result::kOpenElsewhere || count > 0) {
    char who[256];
    DescribeOpeners(first, count, who, sizeof who);
    log.Problem(kOpenElsewhere, TrLater("%s is open in another program%s; close it there first"),
                image, who);
    return false;
  }
  return true;
}

void ReportHeldOpen(const char* image, const char* target, PutLog& log) {
  FileInfo info;
  FileOpener first;
  // There is no open descriptor to ask here, so the file is looked up by path; -1 stands for a
  // failed lookup.
  const int count = InfoOfPath(target, info) ? FindOpeners(info, &first, 1) : -1;
  char who[256];
  DescribeOpeners(first, count, who, sizeof who);
  log.Problem(kOpenElsewhere, TrLater("%s is open in another program%s; close it there first"),
              image, who);
}

bool NoWriterMeanwhile(const char* image, const FileLease& lease, PutLog& log) {
  if (!lease.OpenedForWriting()) return true;
  log.Problem(
      kOpenedForWriting,
      TrLater("%s was opened for writing by another program while d88put worked on it; nothing "
              "was written"),
      image);
  return false;
}

// False does not undo the replace; it makes the run exit with an error status.
bool NoWriterTooLate(const char* image, FileLease& lease, PutLog& log) {
  // One seen before the last check refused the run already.
  if (!lease.Release()) return true;
  log.Problem(
      kOpenedMeanwhile,
      TrLater("%s was replaced, but another program opened it meanwhile and holds the old image"),
      image);
  return false;
}
