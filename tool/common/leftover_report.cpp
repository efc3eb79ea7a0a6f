#include "tool/common/leftover_report.h"

#include <cerrno>

#include "fileio/leftover_files.h"
#include "fileio/output_file.h"
#include "tool/common/words.h"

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

void RemoveLeftovers(const char* target, const char* tag, bool remove, LeftoverNote note,
                     void* reporter) {
  LeftoverFiles leftovers;
  if (!leftovers.Start(target, tag)) return;
  Leftover left;
  while (leftovers.Next(left)) {
    if (left.open) {
      char who[256];
      DescribeOpeners(left.opener, left.openers, who, sizeof who);
      note(reporter,
           TrLater("keeping %s, left by a run that was stopped: it is open in another program%s"),
           left.path, who);
    } else if (!remove) {
      note(reporter, TrLater("would remove %s, left by a run that was stopped"), left.path, "");
    } else if (RemoveFile(left.path)) {
      note(reporter, TrLater("removing %s, left by a run that was stopped"), left.path, "");
    } else {
      note(reporter, TrLater("cannot remove %s, left by a run that was stopped: %s"), left.path,
           SystemReason(errno));
    }
  }
}
