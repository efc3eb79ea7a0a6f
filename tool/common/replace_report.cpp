#include "tool/common/replace_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool DescribeReplaceStop(Replacement::Step step, int error, const char* newPath, const char* shown,
                         const char* folder, const ReplaceWords& words, char* message,
                         std::size_t size) {
  // A step that failed without a reason of the system's still gets one.
  const char* reason = std::strerror(error != 0 ? error : EIO);
  using Step = Replacement::Step;
  switch (step) {
    case Step::kNone:
    case Step::kKeep:
    case Step::kRights:
    case Step::kRemove:
      return false;
    case Step::kCreate:
      std::snprintf(message, size, "cannot create a temporary file beside %s: %s", folder, reason);
      return true;
    case Step::kMode:
      std::snprintf(message, size, "cannot give %s the permissions of %s: %s; %s is unchanged",
                    newPath, shown, reason, shown);
      return true;
    case Step::kWrite:
    case Step::kFinish:
      std::snprintf(message, size, "cannot write %s: %s; %s is unchanged", words.made, reason,
                    shown);
      return true;
    case Step::kCheck:
      std::snprintf(message, size, "cannot check that %s is unchanged: %s; %s", shown, reason,
                    words.left);
      return true;
    case Step::kChanged:
      std::snprintf(message, size, "%s changed while %s; %s", shown, words.working, words.left);
      return true;
    case Step::kRename:
#ifdef _WIN32
      // Held open by another program since this one let go of it.
      if (error == EBUSY) {
        std::snprintf(message, size, "%s is open in another program; close it there first", shown);
        return true;
      }
#endif
      std::snprintf(message, size, "cannot replace %s: %s; %s is unchanged", shown, reason, shown);
      return true;
    case Step::kSwapBack:
      std::snprintf(message, size,
                    "%s changed while %s, and the file found in its place cannot be put back: it "
                    "is %s now; move it back before %s runs again: %s",
                    shown, words.working, newPath, words.program, reason);
      return true;
  }
  return false;
}

void DescribeChangedWhileRead(ReadCheck check, int error, const char* program, const char* shown,
                              const char* removed, char* message, std::size_t size) {
  if (check == ReadCheck::kOpenedForWriting) {
    std::snprintf(message, size,
                  "%s was opened for writing by another program while %s read it; %s", shown,
                  program, removed);
  } else if (check == ReadCheck::kChanged) {
    std::snprintf(message, size, "%s changed while %s read it; %s", shown, program, removed);
  } else {
    std::snprintf(message, size, "cannot check that %s is unchanged: %s; %s", shown,
                  std::strerror(error != 0 ? error : EIO), removed);
  }
}
