#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "fileio/name_swap.h"
#include "fileio/process_signals.h"
#include "fileio/replacement.h"

bool RenameOver(const char* from, const char* to) { return std::rename(from, to) == 0; }

// The new file's mode (Begin) lets its owner alone at it.
bool Replacement::LimitNewFile() { return true; }

bool Replacement::PutInPlace() {
  // Swapped with the target rather than renamed over it: a file another
  // program renamed into the target's name since the look above comes out
  // of the swap instead of the original, and is swapped back. From the swap
  // on, the temporary name may hold that file: no signal removes it.
  MarkTemporary(nullptr);
  const NameSwap swap = SwapNames(file.Path(), target);
  if (swap == NameSwap::kSwapped) {
    struct stat out;
    const bool looked = lstat(file.Path(), &out) == 0;
    const int reason = errno;
    if (looked && static_cast<std::uint64_t>(out.st_dev) == original.device &&
        static_cast<std::uint64_t>(out.st_ino) == original.inode) {
      oldFileLeft = unlink(file.Path()) != 0;
      error = oldFileLeft ? errno : 0;
      return true;
    }
    const bool back = SwapNames(file.Path(), target) == NameSwap::kSwapped;
    if (!back && !RenameOver(file.Path(), target)) {
      // The new file has the name, and the other one is kept beside it.
      pending = false;
      return Fail(Step::kSwapBack, errno);
    }
    // Put back over the new file, that is gone.
    pending = back;
    if (back) MarkTemporary(file.Path());
    return looked ? Fail(Step::kChanged, 0) : Fail(Step::kCheck, reason);
  }
  const int refused = errno;
  MarkTemporary(file.Path());
  if (swap == NameSwap::kFailed) return Fail(Step::kRename, refused);
  return RenameOver(file.Path(), target) || Fail(Step::kRename, errno);
}
