#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fileio/name_swap.h"
#include "fileio/output_file.h"

bool OutputFile::CreateNamed(const char* name, bool exclusive) {
  if (std::strlen(name) >= sizeof path) {
    errno = ENAMETOOLONG;
    return Failed();
  }
  std::strcpy(path, name);
  // Only a name that may be there already can lead to a FIFO, whose open
  // would wait for a reader without O_NONBLOCK.
  fd = open(name, O_WRONLY | O_CREAT | (exclusive ? O_EXCL : O_NONBLOCK) | O_CLOEXEC, 0666);
  if (fd < 0) {
    Failed();
    // A FIFO with no reader, or a socket, does not open for writing without
    // waiting; what the name leads to says why.
    FileInfo named;
    if (!exclusive && error == ENXIO && InfoOfPath(name, named) &&
        named.type != FileType::kRegular) {
      refused = named.type;
      error = EINVAL;
    }
    errno = error;
    return false;
  }
  if (exclusive) return true;
  // A regular file never waits; the flag is taken off all the same, so that
  // the file is written as any other.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) return true;
  Failed();
  close(fd);
  fd = -1;
  errno = error;
  return false;
}

// Not mkstemp, which makes every file its owner's alone: a new file is to
// have the rights the system gives a file created by its name, which in a
// folder with a default ACL are the ACL's, not 0666 less the umask.
bool OutputFile::CreateUnique(std::uint32_t mode) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  char* const suffix = path + std::strlen(path) - 6;
  unsigned char random[6];
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (getentropy(random, sizeof random) != 0) return false;
    for (int i = 0; i < 6; ++i) suffix[i] = kLetters[random[i] % (sizeof kLetters - 1)];
    fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode & 0777u));
    if (fd >= 0 || errno != EEXIST) return fd >= 0;
  }
  return false;
}

std::int64_t OutputFile::WriteSome(const std::uint8_t* bytes, unsigned count) {
  for (;;) {
    const ssize_t done = write(fd, bytes, count);
    if (done >= 0 || errno != EINTR) return done;
  }
}

bool OutputFile::Truncate() { return ftruncate(fd, 0) == 0 || Failed(); }

bool OutputFile::Sync() { return fsync(fd) == 0 || Failed(); }

bool OutputFile::SetMode(std::uint32_t mode) {
  return fchmod(fd, static_cast<mode_t>(mode & 07777u)) == 0 || Failed();
}

bool OutputFile::Close() {
  // The descriptor is gone whatever close says; the data may not be.
  const bool closed = close(fd) == 0;
  fd = -1;
  return closed || Failed();
}

bool PublishNew(const char* from, const char* to, bool& fromLeft) {
  fromLeft = false;
  const NameSwap renamed = RenameNoReplace(from, to);
  if (renamed != NameSwap::kUnsupported) return renamed == NameSwap::kSwapped;
  // A link takes only a free name too; the file then has both until the
  // temporary one goes. Should that unlink fail, the name left is one more
  // link to the whole file, for the caller to say.
  if (link(from, to) != 0) return false;
  fromLeft = unlink(from) != 0;
  return true;
}

bool RemoveFile(const char* path) { return std::remove(path) == 0; }
