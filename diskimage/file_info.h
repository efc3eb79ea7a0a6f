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

struct FileInfo {
  std::uint64_t device = 0;  // the device, or on Windows the volume serial number
  std::uint64_t inode = 0;   // the inode, or on Windows the file ID
  std::int64_t size = 0;
  std::int64_t modified =
      0;                    // modification time in nanoseconds from 1970 (100 ns steps on Windows)
  std::uint32_t mode = 0;   // permission bits (07777); 0444 or 0666 on Windows
  std::uint32_t links = 0;  // names (hard links) of the file
  bool isDirectory = false;
  bool readOnly = false;  // no write permission at all, or Windows's read-only attribute
};

// Both set errno on failure.
bool InfoOfStream(std::FILE* stream, FileInfo& info);
bool InfoOfPath(const char* path, FileInfo& info);

// The same file, through whatever names.
inline bool SameFile(const FileInfo& a, const FileInfo& b) {
  return a.device == b.device && a.inode == b.inode;
}
