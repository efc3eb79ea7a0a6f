/*
 * Walks a target's folder with readdir and picks out the regular files whose names have the form
 * of its temporary files. Start must succeed before Next yields anything: it leaves the folder
 * prefix in `path`, and Next writes each entry's name behind that prefix, so all results share one
 * buffer. A lease tried on each file, or FindOpeners where none can be had, then tells whether it
 * is still open.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fileio/file_lease.h"
#include "fileio/file_path.h"
#include "fileio/leftover_files.h"
#include "fileio/output_file.h"

namespace {

// ".NAME.TAG-" and six letters or digits (mkstemp's), nothing more; of a
// NAME too long for that, the part of it CreateBeside keeps.
bool IsTemporaryName(const char* name, const char* base, const char* tag) {
  // The same count CreateBeside uses, so a name cut short there still matches here: with the tag
  // "new", an ASCII base of 250 bytes is compared by its first 243 (255 - 12).
  const std::size_t baseLength = TemporaryNameBytes(base, tag);
  const std::size_t tagLength = std::strlen(tag);
  if (name[0] != '.' || std::strncmp(name + 1, base, baseLength) != 0) return false;
  const char* rest = name + 1 + baseLength;
  if (rest[0] != '.' || std::strncmp(rest + 1, tag, tagLength) != 0 || rest[1 + tagLength] != '-')
    return false;
  const char* suffix = rest + 2 + tagLength;
  // The terminator fails this test too, so a suffix that is too short ends the loop before
  // anything behind it is read.
  for (int i = 0; i < 6; ++i) {
    const char ch = suffix[i];
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')))
      return false;
  }
  return suffix[6] == '\0';
}

}  // namespace

LeftoverFiles::~LeftoverFiles() {
  if (folder != nullptr) closedir(static_cast<DIR*>(folder));
}

bool LeftoverFiles::Start(const char* target, const char* leftoverTag) {
  folderLength = FolderLength(target);
  base = BaseName(target);
  // Kept as a pointer, not copied: the caller's string must last as long as Next is called.
  tag = leftoverTag;
  if (folderLength >= sizeof path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(path, target, folderLength);
  path[folderLength] = '\0';
  // Without a folder part the prefix stays empty, and the entries' bare names are then looked up
  // in the current directory.
  folder = opendir(folderLength == 0 ? "." : path);
  return folder != nullptr;
}

bool LeftoverFiles::Next(Leftover& out) {
  if (folder == nullptr) return false;
  for (;;) {
    const dirent* entry = readdir(static_cast<DIR*>(folder));
    if (entry == nullptr) return false;
    if (!IsTemporaryName(entry->d_name, base, tag)) continue;
    const std::size_t length = std::strlen(entry->d_name);
    if (folderLength + length >= sizeof path) continue;
    std::memcpy(path + folderLength, entry->d_name, length + 1);
    FileInfo info;
    struct stat st {};
    // An entry may be gone since readdir gave it, which only skips it; lstat keeps a link from
    // passing for the file it leads to.
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    info.device = static_cast<std::uint64_t>(st.st_dev);
    info.inode = static_cast<std::uint64_t>(st.st_ino);
    out = Leftover{};
    out.path = path;
    // A lease on it sees every process, another user's included; /proc
    // only this user's.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    FileLease probe;
    const FileLease::Result result = fd >= 0 ? probe.Take(fd) : FileLease::Result::kUnavailable;
    if (result == FileLease::Result::kHeld) {
      out.open = probe.Release() || probe.OpenedForReading();
    } else {
      out.open = result == FileLease::Result::kOpenElsewhere;
    }
    if (fd >= 0) close(fd);
    // Who has it, where that can be seen; or whether anyone has, where no
    // lease could tell.
    if (out.open || result == FileLease::Result::kUnavailable) {
      out.openers = FindOpeners(info, &out.opener, 1);
      if (out.openers > 0) out.open = true;
      // A negative count leaves `open` as the lease had it.
      if (out.openers < 0) out.openers = 0;
    }
    return true;
  }
}
