// A new file of the write side: created exclusively, beside another, or at a
// name that may hold a regular file already, and written whole or reported.
//
// Every operation reports failure by its result and leaves the system's
// reason in errno; the objects also keep it (Error()) for the message that
// reports it, whatever calls come between. Paths are the system's own (bytes
// on POSIX systems).
#pragma once

#include <cstddef>
#include <cstdint>

#include "diskimage/file_info.h"

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // closes a file still open, without a word
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates `path`, or opens the regular file there, for writing, without
  // waiting on the way: a FIFO with no reader would hold the open up, and one
  // with a reader, or a device, would take the bytes as no file keeps them.
  // A name that leads (links followed) to anything other than a regular file
  // is refused untouched (errno EINVAL), and Refused() says what it is. A file
  // there keeps its bytes until Truncate, so that the caller can look at
  // Info() first.
  bool CreateRegular(const char* path);
  // Empties the open file.
  bool Truncate();
  // Creates `path` for writing only where nothing has that name yet, not
  // even a link that leads nowhere; fails with EEXIST otherwise.
  bool CreateNew(const char* path);
  // Creates a new file, exclusively and under a unique name, in the folder of
  // `target`: ".NAME.TAG-XXXXXX" for a target named NAME, so that a rename
  // over the target stays within one file system. A NAME too long for that
  // within kMaxNameBytes gives only its first TemporaryNameBytes. It is
  // created with the permission bits `mode`, which the system narrows as it
  // narrows those of any file created (the umask, or the folder's default
  // ACL).
  bool CreateBeside(const char* target, const char* tag, std::uint32_t mode);
  // Writes all `count` bytes, or fails.
  bool Write(const std::uint8_t* bytes, std::int64_t count);
  // Puts what was written on the disk (fsync).
  bool Sync();
  // Sets the permission bits (07777) on POSIX systems; nothing to do on Windows.
  bool SetMode(std::uint32_t mode);
  bool Close();

  bool IsOpen() const { return fd >= 0; }
  // What the system said of the file CreateRegular opened, through its
  // descriptor.
  const FileInfo& Info() const { return info; }
  // What the last CreateRegular refused; kRegular when it refused nothing.
  FileType Refused() const { return refused; }
  int Descriptor() const { return fd; }
  // The path the file was created under.
  const char* Path() const { return path; }
  // The system's reason for the last call that failed.
  int Error() const { return error; }

 private:
  bool Failed();  // keeps errno as the reason, and fails
  // The system's own parts: each platform's file has them.
  bool CreateNamed(const char* name, bool exclusive);
  // Opens a new file under `path`, whose last six characters are made
  // unique, with the permission bits `mode`.
  bool CreateUnique(std::uint32_t mode);
  // Writes up to `count` bytes once; how many, or -1.
  std::int64_t WriteSome(const std::uint8_t* bytes, unsigned count);

  int fd = -1;
  int error = 0;
  FileInfo info;
  FileType refused = FileType::kRegular;
  char path[kMaxPathSize] = {};
};

// The longest name of a file the systems take: NAME_MAX bytes on POSIX
// systems (255 UTF-16 units on Windows, which 255 bytes of UTF-8 never pass).
constexpr std::size_t kMaxNameBytes = 255;

// How many bytes of the name `name` begin the temporary file's name
// ".NAME.TAG-XXXXXX" that CreateBeside gives for `tag`: all of them where the
// whole fits in kMaxNameBytes, else as many as fit, cut back to where a
// UTF-8 character starts.
std::size_t TemporaryNameBytes(const char* name, const char* tag);

// Gives the closed file `from` the name `to`, in its folder, only where
// nothing has that name yet, not even a link that leads nowhere, and takes
// the name `from` away: fails with EEXIST otherwise, `from` left as it was.
// A file another program put under `to` meanwhile is never replaced, and no
// reader of `to` sees the file before it is whole. Where the system gives
// the name by a second link, `fromLeft` says that `from` could not be taken
// away after it (errno says why): the file has both names.
bool PublishNew(const char* from, const char* to, bool& fromLeft);

// Removes the file `path` (a link, not what it points to).
bool RemoveFile(const char* path);
