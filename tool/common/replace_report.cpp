/*
 * Turns the outcome of replacing or reading a file into a translated message. The step or check
 * picks the sentence, and the caller's ReplaceWords or ChangedWords supply those that differ
 * between programs. A missing error number is worded as EIO.
 */
#include "tool/common/replace_report.h"

#include <cerrno>

#include "tool/common/words.h"

bool DescribeReplaceStop(Replacement::Step step, int error, const char* newPath, const char* shown,
                         const char* folder, const ReplaceWords& words, char* message,
                         std::size_t size) {
  // A step that failed without a reason of the system's still gets one.
  const char* reason = SystemReason(error != 0 ? error : EIO);
  using Step = Replacement::Step;
  switch (step) {
    // For these steps `message` is left untouched, so the caller must look at the result before
    // using it.
    case Step::kNone:
    case Step::kKeep:
    case Step::kRights:
    case Step::kRemove:
      return false;
    case Step::kCreate:
      FormatInto(message, size, Tr("cannot create a temporary file beside %s: %s"), folder, reason);
      return true;
    case Step::kMode:
      FormatInto(message, size, Tr("cannot give %s the permissions of %s: %s; %s is unchanged"),
                 newPath, shown, reason, shown);
      return true;
    case Step::kWrite:
    case Step::kFinish:
      // The reason comes before the file name here, the reverse of the cannotCheck case; each
      // format in ReplaceWords must take its arguments in the order passed.
      FormatInto(message, size, Tr(words.cannotWrite), reason, shown);
      return true;
    case Step::kCheck:
      FormatInto(message, size, Tr(words.cannotCheck), shown, reason);
      return true;
    case Step::kChanged:
      FormatInto(message, size, Tr(words.changed), shown);
      return true;
    case Step::kRename:
#ifdef _WIN32
      // Held open by another program since this one let go of it.
      if (error == EBUSY) {
        FormatInto(message, size, Tr("%s is open in another program; close it there first"), shown);
        return true;
      }
#endif
      FormatInto(message, size, Tr("cannot replace %s: %s; %s is unchanged"), shown, reason, shown);
      return true;
    case Step::kSwapBack:
      FormatInto(message, size, Tr(words.notPutBack), shown, newPath, reason);
      return true;
  }
  // Reached only by a value that is none of the steps above, since every case returns.
  return false;
}

// Every check other than kOpenedForWriting and kChanged is worded as a failed check, so call this
// only once a read has been found wanting.
void DescribeChangedWhileRead(ReadCheck check, int error, const char* shown,
                              const ChangedWords& words, char* message, std::size_t size) {
  if (check == ReadCheck::kOpenedForWriting) {
    FormatInto(message, size, Tr(words.openedForWriting), shown);
  } else if (check == ReadCheck::kChanged) {
    FormatInto(message, size, Tr(words.changed), shown);
  } else {
    FormatInto(message, size, Tr(words.cannotCheck), shown, SystemReason(error != 0 ? error : EIO));
  }
}

// Tr receives its text from FileTypeName at run time, so the literals are marked here; a name
// added or reworded there needs the same change in this list to be translated.
const char* FileTypeWords(FileType type) {
  // The names FileTypeName gives, for the catalogue.
  static_cast<void>(TrLater("a regular file"));
  static_cast<void>(TrLater("a directory"));
  static_cast<void>(TrLater("a FIFO"));
  static_cast<void>(TrLater("a character device"));
  static_cast<void>(TrLater("a block device"));
  static_cast<void>(TrLater("a socket"));
  static_cast<void>(TrLater("neither a file nor a directory"));
  return Tr(FileTypeName(type));
}
