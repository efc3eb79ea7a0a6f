// A read-only byte stream over one file, with a buffer inside the object.
//
// The reader asks for small pieces at scattered offsets: a 16-byte header, a
// skip over a sector's data, another header. Served from the buffer, none of
// these costs a system call; the stream is only touched when a read leaves the
// buffered window. The position is kept here, not in the stream, so seeking
// and skipping are plain arithmetic.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "diskimage/file_info.h"

// Whether other programs may open a file for writing while it is open for
// reading here. Only Windows has share modes: elsewhere both are the same.
enum class Sharing { kWithWriters, kNoWriters };

class ByteFile {
 public:
  static constexpr std::int32_t kBufferSize = 128 * 1024;

  ByteFile() = default;
  ~ByteFile() { Close(); }
  ByteFile(const ByteFile&) = delete;
  ByteFile& operator=(const ByteFile&) = delete;

  // Opens `path` for binary reading at position 0; closes any earlier file.
  // A directory is refused (errno EISDIR): some systems open one as a file
  // that reads as empty.
  bool Open(const char* path);
  // Opens `path` as Open does, but only a regular file, and without waiting
  // on the way: a FIFO with no writer, or a device, would make an open or a
  // read wait for another program. Anything else is refused (errno EINVAL),
  // and Refused() says what it is.
  // With kNoWriters, on Windows, no other program can open the file for
  // writing until it is closed here, and one that has it open for writing
  // already makes the open fail with errno EBUSY.
  bool OpenRegular(const char* path, Sharing sharing = Sharing::kWithWriters);
  // What the last OpenRegular refused; kRegular when it refused nothing.
  FileType Refused() const { return refused; }
  // Closes the file; false when the system reports an error (errno and
  // Error() say it).
  bool Close();
  bool IsOpen() const { return stream != nullptr; }
  // The system's descriptor of the open file, for calls on the file itself
  // (a lease); -1 when closed.
  int Descriptor() const;

  // What the system said of the open file when it was opened.
  const FileInfo& Info() const { return info; }
  // The size of the open file when it was opened; -1 when closed.
  std::int64_t Size() const { return stream != nullptr ? info.size : -1; }
  // Whether `path` names the open file itself (the same device and inode, or
  // on Windows the same volume and file ID), through whatever name or link.
  bool IsSameFile(const char* path) const;

  // How much a read from the system asks for where none was before it:
  // `bytes` (1 to kBufferSize; kBufferSize until set, and whatever file is
  // opened later). A read that goes on from where the last one started or
  // ended asks for twice as much as that one got, up to kBufferSize: a few
  // scattered headers cost a few bytes each, and a long scan is read in long
  // pieces all the same.
  void SetFirstRead(std::int32_t bytes);
  // What that is now.
  std::int32_t FirstRead() const { return firstRead; }

  // Moves to an absolute offset. An offset outside 0 to 2^31 - 1 fails and
  // leaves the position invalid: every read fails until the next good Seek.
  // An offset past the end of the file is no failure; reading there is.
  bool Seek(std::int64_t offset);
  // Moves by `count` bytes from the current position, under the same rule.
  bool Skip(std::int64_t count);
  // Moves to any offset from 0 on, past 2^31 - 1 too, where a read that goes
  // on from below gets as well: for copying a whole file, not for finding
  // what an image holds. A negative offset fails as for Seek.
  bool SeekFar(std::int64_t offset);

  // Copies up to `count` bytes from the current position into `dest` and
  // moves past them; returns how many arrived (0 at the end of the file, on a
  // read error, on an invalid position and for a count below 1).
  std::int32_t Read(std::uint8_t* dest, std::int32_t count) {
    // Most reads are a header in the buffer: no call.
    if (count > 0 && position >= bufferStart && position + count <= bufferStart + bufferLength) {
      std::memcpy(dest, buffer + (position - bufferStart), static_cast<std::size_t>(count));
      position += count;
      error = 0;
      return count;
    }
    return ReadOn(dest, count);
  }
  // The current position; -1 when it is invalid.
  std::int64_t Position() const { return position; }
  // The system's reason (an errno value) when the last Read or Close failed
  // other than at the end of the file, else 0. Reading past the end, or at an
  // invalid position, is no error of the system's: it is 0 then.
  int Error() const { return error; }

 private:
  // Sets the position, or makes it invalid for an offset out of reach.
  bool MoveTo(std::int64_t offset);
  // Reads the open stream's information and makes it ready for reading.
  bool Start();
  bool Fill();
  // Read, where the buffer does not hold all that is asked.
  std::int32_t ReadOn(std::uint8_t* dest, std::int32_t count);

  std::FILE* stream = nullptr;
  FileInfo info;
  FileType refused = FileType::kRegular;
  int error = 0;
  std::int64_t position = 0;        // -1 after a seek out of reach
  std::int64_t seekOrigin = 0;      // the offset of the last Seek
  std::int64_t streamPosition = 0;  // where the stream stands; -1 when unknown
  std::int64_t bufferStart = 0;
  std::int32_t bufferLength = 0;
  std::int32_t firstRead = kBufferSize;
  std::uint8_t buffer[kBufferSize];  // only the first bufferLength bytes are ever read
};
