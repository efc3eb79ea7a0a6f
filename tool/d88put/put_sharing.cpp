#include "tool/d88put/put_sharing.h"

#include <cerrno>
#include <cstdio>

#include "diskimage/file_info.h"
#include "fileio/file_openers.h"
#include "fileio/leftover_files.h"
#include "fileio/output_file.h"
#include "tool/d88put/put_problems.h"

namespace {

// " (emu, pid 1234)", " (emu, pid 1234, and 2 more)", or "" with no one
// seen, for a message.
void DescribeOpeners(const FileOpener& first, int count, char* out, std::size_t size) {
  out[0] = '\0';
  if (count <= 0) return;
  const bool named = first.name[0] != '\0';
  if (count == 1 && named) {
    // TRANSLATORS: the program that has the image open, and its process ID.
    FormatInto(out, size, Tr(" (%s, pid %ld)"), first.name, first.pid);
  } else if (count == 1) {
    FormatInto(out, size, Tr(" (pid %ld)"), first.pid);
  } else if (named) {
    // TRANSLATORS: the first program that has the image open, its process
    // ID, and how many other programs have it open too.
    FormatInto(out, size, Tr(" (%s, pid %ld, and %d more)"), first.name, first.pid, count - 1);
  } else {
    FormatInto(out, size, Tr(" (pid %ld, and %d more)"), first.pid, count - 1);
  }
}

}  // namespace

void RemoveLeftovers(const char* target, const char* tag, bool remove, PutLog& log) {
  LeftoverFiles leftovers;
  if (!leftovers.Start(target, tag)) return;
  Leftover left;
  while (leftovers.Next(left)) {
    if (left.open) {
      char who[256];
      DescribeOpeners(left.opener, left.openers, who, sizeof who);
      log.Note(
          TrLater("keeping %s, left by a run that was stopped: it is open in another program%s"),
          left.path, who);
    } else if (!remove) {
      log.Note(TrLater("would remove %s, left by a run that was stopped"), left.path);
    } else if (RemoveFile(left.path)) {
      log.Note(TrLater("removing %s, left by a run that was stopped"), left.path);
    } else {
      log.Note(TrLater("cannot remove %s, left by a run that was stopped: %s"), left.path,
               SystemReason(errno));
    }
  }
}

bool KeepOthersOut(const char* image, const ByteFile& file, FileLease& lease, PutLog& log) {
  const FileLease::Result result = lease.Take(file.Descriptor());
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

bool NoWriterTooLate(const char* image, FileLease& lease, PutLog& log) {
  // One seen before the last check refused the run already.
  if (!lease.Release()) return true;
  log.Problem(
      kOpenedMeanwhile,
      TrLater("%s was replaced, but another program opened it meanwhile and holds the old image"),
      image);
  return false;
}
