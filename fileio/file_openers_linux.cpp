#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "fileio/file_openers.h"

namespace {

// The number a /proc entry's name spells, or -1 for any other name.
long NumberOf(const char* name) {
  long number = 0;
  if (*name == '\0') return -1;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9' || number > 100000000) return -1;
    number = number * 10 + (*name - '0');
  }
  return number;
}

// Whether the process `pid` has `file` open, as far as this user may see.
bool HoldsFile(long pid, const FileInfo& file) {
  char fds[64];
  std::snprintf(fds, sizeof fds, "/proc/%ld/fd", pid);
  DIR* listing = opendir(fds);
  if (listing == nullptr) return false;  // another user's, or gone
  bool holds = false;
  while (!holds) {
    const dirent* entry = readdir(listing);
    if (entry == nullptr) break;
    if (NumberOf(entry->d_name) < 0) continue;
    char link[sizeof fds + sizeof entry->d_name + 1];
    std::snprintf(link, sizeof link, "%s/%s", fds, entry->d_name);
    // Pipes, sockets and the like are no file to look at; a path is.
    char target[8];
    if (readlink(link, target, sizeof target) < 1 || target[0] != '/') continue;
    struct stat st {};
    holds = stat(link, &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == file.device &&
            static_cast<std::uint64_t>(st.st_ino) == file.inode;
  }
  closedir(listing);
  return holds;
}

void ReadName(long pid, char* name, std::size_t size) {
  name[0] = '\0';
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/comm", pid);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  const ssize_t got = read(fd, name, size - 1);
  close(fd);
  std::size_t length = got > 0 ? static_cast<std::size_t>(got) : 0;
  while (length > 0 && (name[length - 1] == '\n' || name[length - 1] == '\0')) --length;
  name[length] = '\0';
}

}  // namespace

int FindOpeners(const FileInfo& file, FileOpener* out, int capacity) {
  // No descriptors to be seen here: no /proc, or one without them.
  DIR* self = opendir("/proc/self/fd");
  if (self == nullptr) return -1;
  closedir(self);
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return -1;
  const long me = static_cast<long>(getpid());
  int found = 0;
  for (const dirent* entry = readdir(processes); entry != nullptr; entry = readdir(processes)) {
    const long pid = NumberOf(entry->d_name);
    if (pid <= 0 || pid == me || !HoldsFile(pid, file)) continue;
    if (found < capacity) {
      out[found].pid = pid;
      ReadName(pid, out[found].name, sizeof out[found].name);
    }
    ++found;
  }
  closedir(processes);
  return found;
}
