// What the system says of a file: its identity, size, time and permissions,
// read the same way for an open stream and for a path, on POSIX systems and
// on Windows.
//
// Paths are the system's own bytes on POSIX systems. On Windows they are
// UTF-8 and every call goes through the wide-character interface, so that
// any name opens whatever the machine's ANSI code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The longest path, in bytes or characters, that the file layer takes.
constexpr std::size_t kMaxPathSize = 4096;

// What kind of file a name leads to: only a regular file is read as data
// without the risk of an open or a read that waits for another program.
enum class FileType { kRegular, kDirectory, kFifo, kCharDevice, kBlockDevice, kSocket, kOther };

struct FileInfo {
  std::uint64_t device = 0;  // the device, or on Windows the volume serial number
  std::uint64_t inode = 0;   // the inode, or on Windows the file ID
  std::int64_t size = 0;
  // Modification time in nanoseconds from 1970 (100 ns steps on Windows).
  std::int64_t modified = 0;
  // Change time (of the data or of the inode: a chmod, a rename) in
  // nanoseconds from 1970; on Windows the ChangeTime of FileBasicInfo, or 0
  // where the system gives none.
  std::int64_t changed = 0;
  std::uint32_t mode = 0;   // permission bits (07777); 0444 or 0666 on Windows
  std::uint32_t links = 0;  // names (hard links) of the file
  std::uint32_t owner = 0;  // user and group IDs on POSIX systems; 0 on Windows
  std::uint32_t group = 0;
  bool isDirectory = false;
  FileType type = FileType::kRegular;
  bool readOnly = false;  // no write permission at all, or Windows's read-only attribute
};

// All set errno on failure.
bool InfoOfStream(std::FILE* stream, FileInfo& info);
bool InfoOfDescriptor(int fd, FileInfo& info);
bool InfoOfPath(const char* path, FileInfo& info);

// Whether `path` names anything at all, a symbolic link that leads nowhere
// included (the link itself is looked at, not followed).
bool NameExists(const char* path);

// Whether `path` itself is a symbolic link (on Windows, any reparse point).
bool IsSymbolicLink(const char* path);

// "a FIFO", "a directory" and so on, for a message.
const char* FileTypeName(FileType type);

// The same file, through whatever names.
inline bool SameFile(const FileInfo& a, const FileInfo& b) {
  return a.device == b.device && a.inode == b.inode;
}

// The same file, not written to nor changed otherwise (a chmod, a rename, a
// write with its modification time put back) between the two looks.
inline bool Untouched(const FileInfo& before, const FileInfo& now) {
  return SameFile(before, now) && before.size == now.size && before.modified == now.modified &&
         before.changed == now.changed;
}
