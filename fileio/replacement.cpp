#include "fileio/replacement.h"

#include <cerrno>

#include "fileio/process_signals.h"

namespace {

// The system puts the new file on the disk while it is written, a piece of
// this size at a time: the sync that ends the work waits for little.
constexpr std::int64_t kWritebackBytes = 8 << 20;
// The pages of a file system's cache, at least.
constexpr std::int64_t kPageBytes = 4096;

}  // namespace

bool Replacement::Fail(Step step, int reason) {
  failed = step;
  error = reason;
  return false;
}

bool Replacement::Create(const char* targetPath, const char* tag, std::uint32_t mode) {
  target = targetPath;
  failed = Step::kNone;
  error = 0;
  written = writtenBack = 0;
  pending = file.CreateBeside(target, tag, mode);
  if (!pending) return Fail(Step::kCreate, file.Error());
  MarkTemporary(file.Path());
  return true;
}

bool Replacement::Begin(const char* targetPath, const FileInfo& originalInfo, const char* tag) {
  fresh = false;
  original = originalInfo;
  // Until the new file has the target's owner and group, no one else may
  // read it; its own bits come with the rest of its rights.
  if (!Create(targetPath, tag, 0600u)) return false;
  if (!file.SetMode(original.mode & 0700u)) return Fail(Step::kMode, file.Error());
  return LimitNewFile();
}

bool Replacement::BeginNew(const char* targetPath, const char* tag) {
  fresh = true;
  original = FileInfo{};
  // The rights a file created under the name gets; until it has the name,
  // no one looks for it.
  return Create(targetPath, tag, 0666u);
}

bool Replacement::WriteBack(bool all) {
  if (written - writtenBack < (all ? 1 : kWritebackBytes)) return true;
  if (!writeback.Start(file.Descriptor(), writtenBack, written - writtenBack, all)) {
    return Fail(Step::kWrite, errno);
  }
  writtenBack = written;
  return true;
}

bool Replacement::Write(const std::uint8_t* bytes, std::int64_t count) {
  if (!file.Write(bytes, count)) return Fail(Step::kWrite, file.Error());
  written += count;
  return WriteBack(false);
}

SystemCopy Replacement::Copy(int from, std::int64_t offset, std::int64_t count,
                             std::int64_t& copied) {
  copied = 0;
  while (copied < count) {
    // In pieces, each put on its way to the disk while the next is copied,
    // that start where the new file's pages do: a piece that starts inside
    // a page has the system write every page of it in two parts, which
    // cost the copy of 81 MB a quarter more.
    const std::int64_t align = written % kPageBytes != 0 ? kPageBytes : kWritebackBytes;
    std::int64_t piece = align - written % align;
    if (piece > count - copied) piece = count - copied;
    std::int64_t done = 0;
    const SystemCopy copy = CopyBySystem(from, offset + copied, file.Descriptor(), piece, done);
    if (copy == SystemCopy::kFailed) Fail(Step::kWrite, errno != 0 ? errno : EIO);
    if (copy != SystemCopy::kCopied) return copy;
    copied += done;
    written += done;
    if (!WriteBack(false)) return SystemCopy::kFailed;
  }
  return SystemCopy::kCopied;
}

bool Replacement::Finish() {
  // After the last write, which clears setuid, setgid and file capabilities.
  switch (fresh ? Kept::kAll
                : KeepRights(target, original, file.Descriptor(), acceptChanges, change)) {
    case Kept::kAll:
      break;
    case Kept::kChanged:
      return Fail(Step::kRights, change.reason);
    case Kept::kFailed:
      return Fail(Step::kKeep, errno);
  }
  // A close that fails may have lost data, as a failed sync has.
  if (!WriteBack(true)) return false;
  // Every writeback asked for has started before the sync waits for them.
  if (!writeback.Wait()) return Fail(Step::kWrite, errno);
  if (!file.Sync() || !file.Close()) return Fail(Step::kFinish, file.Error());
  return true;
}

bool Replacement::Commit() {
  if (fresh) {
    // A signal meanwhile removes the temporary name only: the published
    // one is another.
    if (!PublishNew(file.Path(), target, oldFileLeft)) return Fail(Step::kRename, errno);
    error = oldFileLeft ? errno : 0;
    pending = false;
    MarkTemporary(nullptr);
    return true;
  }
  FileInfo now;
  if (!InfoOfPath(target, now)) return Fail(Step::kCheck, errno);
  if (!Untouched(original, now)) return Fail(Step::kChanged, 0);
  // From the swap on, the temporary name may hold the old file or another
  // program's, which no signal removes: the signals that end a run wait
  // until the names are settled, so that none ends it with a file left
  // under the temporary name.
  HoldEndingSignals(true);
  const bool placed = PutInPlace();
  HoldEndingSignals(false);
  if (!placed) return false;
  pending = false;
  MarkTemporary(nullptr);
  return true;
}

bool Replacement::Abandon() {
  // Nothing asks for the file's writeback once it is closed.
  writeback.Wait();
  if (file.IsOpen()) file.Close();
  if (!pending) return true;
  const bool removed = RemoveFile(file.Path());
  const int reason = errno;
  MarkTemporary(nullptr);
  if (!removed) return Fail(Step::kRemove, reason);
  pending = false;
  return true;
}
