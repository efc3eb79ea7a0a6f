#include "fileio/file_sharing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#define D88_PROC_LOOK 1
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#define D88_LEASES 1
#include <signal.h>
#endif

#ifdef D88_PROC_LOOK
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
#endif

int FindOpeners(const FileInfo& file, FileOpener* out, int capacity) {
#ifdef D88_PROC_LOOK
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
#else
  (void)file;
  (void)out;
  (void)capacity;
  return -1;
#endif
}

#ifdef D88_LEASES
namespace {

// What the handler works on. It runs between any two instructions of the
// program, so it only reads and sets these and calls fcntl, which is
// async-signal-safe.
volatile sig_atomic_t leaseFd = -1;  // -1 while no lease is held
volatile sig_atomic_t leaseType = F_WRLCK;
volatile sig_atomic_t openedForWriting = 0;
volatile sig_atomic_t openedForReading = 0;

// A break: the lease is asked to become what the opener needs (F_GETLEASE
// says which while the break is pending). Either way the opener is let
// through at once rather than kept waiting for the run. A read lease is
// only ever broken for a writer.
extern "C" void OnLeaseBreak(int) {
  const int saved = errno;
  const int fd = leaseFd;
  if (fd >= 0) {
    const int wanted = fcntl(fd, F_GETLEASE);
    if (wanted == F_UNLCK) {
      openedForWriting = 1;
      leaseFd = -1;
      fcntl(fd, F_SETLEASE, F_UNLCK);
    } else if (wanted == F_RDLCK && leaseType == F_WRLCK) {
      openedForReading = 1;
      leaseType = F_RDLCK;
      fcntl(fd, F_SETLEASE, F_RDLCK);
    }
  }
  errno = saved;
}

// The signals that stop a process and that it may answer first: Ctrl-Z,
// and a background run's use of its terminal.
const int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// SIGIO and the stop signals, which the handlers keep from each other.
sigset_t LeaseSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGIO);
  for (const int stop : kStopSignals) sigaddset(&set, stop);
  return set;
}

// A stop: a stopped process cannot answer a break, and the kernel would hold
// the opener up for its lease-break time (45 s), so the lease is given up
// first, as a break of the kind pending would be. Once the process goes on
// it is taken again; a writer that holds the file open then keeps it from
// being had, and counts as one that opened it.
extern "C" void OnStop(int signal) {
  const int saved = errno;
  const int fd = leaseFd;
  if (fd >= 0) {
    const int wanted = fcntl(fd, F_GETLEASE);
    if (wanted == F_UNLCK) {
      openedForWriting = 1;
    } else if (wanted == F_RDLCK && leaseType == F_WRLCK) {
      openedForReading = 1;
    }
    leaseFd = -1;
    fcntl(fd, F_SETLEASE, F_UNLCK);
  }
  // The stop itself, as the signal's default action.
  struct sigaction stop {};
  struct sigaction mine {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(signal, &stop, &mine);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  sigprocmask(SIG_BLOCK, &only, nullptr);
  sigaction(signal, &mine, nullptr);
  if (fd >= 0 && openedForWriting == 0) {
    if (fcntl(fd, F_SETLEASE, leaseType) == 0) {
      leaseFd = fd;
    } else {
      openedForWriting = 1;
    }
  }
  errno = saved;
}

// Holds breaks (and stops) back, and tells what the mask was, to put back
// with Restore.
sigset_t HoldBreaks() {
  const sigset_t held = LeaseSignals();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &held, &before);
  return before;
}

void Restore(const sigset_t& mask) { sigprocmask(SIG_SETMASK, &mask, nullptr); }

// Whether the program has said that it answers breaks with OnLeaseBreak.
bool BreaksCaught() {
  struct sigaction now {};
  return sigaction(SIGIO, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
         now.sa_handler == OnLeaseBreak;
}

}  // namespace
#endif

void CatchLeaseBreaks() {
#ifdef D88_LEASES
  struct sigaction action {};
  action.sa_handler = OnLeaseBreak;
  action.sa_mask = LeaseSignals();
  action.sa_flags = SA_RESTART;
  sigaction(SIGIO, &action, nullptr);
  // A stop that is ignored (a shell without job control) stays so.
  struct sigaction stop {};
  stop.sa_handler = OnStop;
  stop.sa_mask = LeaseSignals();
  stop.sa_flags = SA_RESTART;
  for (const int signal : kStopSignals) {
    struct sigaction now {};
    if (sigaction(signal, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
        now.sa_handler == SIG_DFL) {
      sigaction(signal, &stop, nullptr);
    }
  }
  // A process may start with it blocked; a break would then wait for ever.
  sigset_t io;
  sigemptyset(&io);
  sigaddset(&io, SIGIO);
  sigprocmask(SIG_UNBLOCK, &io, nullptr);
#endif
}

FileLease::Result FileLease::Take(int fd, Kind kind) {
  Release();
  error = 0;
#ifdef D88_LEASES
  if (!BreaksCaught()) {
    error = ENOTSUP;
    return Result::kUnavailable;
  }
  // The handler knows the descriptor before a break can come; a break held
  // back meanwhile is handled when the mask is put back.
  const sigset_t mask = HoldBreaks();
  openedForWriting = 0;
  openedForReading = 0;
  leaseType = kind == Kind::kRead ? F_RDLCK : F_WRLCK;
  leaseFd = fd;
  held = fcntl(fd, F_SETLEASE, leaseType) == 0;
  if (!held) {
    error = errno;
    leaseFd = -1;
  }
  Restore(mask);
  if (held) return Result::kHeld;
  return error == EAGAIN || error == EBUSY ? Result::kOpenElsewhere : Result::kUnavailable;
#else
  (void)fd;
  (void)kind;
  error = ENOSYS;
  return Result::kUnavailable;
#endif
}

bool FileLease::OpenedForWriting() const {
#ifdef D88_LEASES
  return openedForWriting != 0;
#else
  return false;
#endif
}

bool FileLease::OpenedForReading() const {
#ifdef D88_LEASES
  return openedForReading != 0;
#else
  return false;
#endif
}

bool FileLease::Release() {
#ifdef D88_LEASES
  if (!held) return openedForWriting != 0;
  held = false;
  // With breaks held back, what the lease is now tells of a break still
  // pending; one that comes between that look and the unlock leaves only
  // its signal, and its kind untold.
  const sigset_t mask = HoldBreaks();
  const int fd = leaseFd;
  if (fd >= 0) {
    const int now = fcntl(fd, F_GETLEASE);
    bool explained = false;
    if (now == F_UNLCK) {
      openedForWriting = 1;
      explained = true;
    } else if (now == F_RDLCK && leaseType == F_WRLCK) {
      openedForReading = 1;
      explained = true;
    }
    leaseFd = -1;
    fcntl(fd, F_SETLEASE, F_UNLCK);
    sigset_t pending;
    if (!explained && sigpending(&pending) == 0 && sigismember(&pending, SIGIO) == 1) {
      openedForWriting = 1;
    }
  }
  // A break held back finds no lease now, and does nothing.
  Restore(mask);
  return openedForWriting != 0;
#else
  return false;
#endif
}

void ReadWatch::Start(const ByteFile& opened) {
  file = &opened;
  writerSeen = false;
  lease.Take(opened.Descriptor(), FileLease::Kind::kRead);
}

void ReadWatch::Resume() {
  if (file == nullptr || !lease.OpenedForWriting()) return;
  if (lease.Take(file->Descriptor(), FileLease::Kind::kRead) == FileLease::Result::kOpenElsewhere) {
    writerSeen = true;
  }
}

ReadCheck ReadWatch::Check() const {
  if (writerSeen || lease.OpenedForWriting()) return ReadCheck::kOpenedForWriting;
  if (file == nullptr) {
    errno = EBADF;
    return ReadCheck::kNotLooked;
  }
  FileInfo now;
  if (!InfoOfDescriptor(file->Descriptor(), now)) return ReadCheck::kNotLooked;
  return Untouched(file->Info(), now) ? ReadCheck::kUnchanged : ReadCheck::kChanged;
}

void ReadWatch::Stop() { lease.Release(); }

LeftoverFiles::~LeftoverFiles() {
#ifdef D88_PROC_LOOK
  if (folder != nullptr) closedir(static_cast<DIR*>(folder));
#endif
}

bool LeftoverFiles::Start(const char* target, const char* leftoverTag) {
#ifdef D88_PROC_LOOK
  const char* slash = std::strrchr(target, '/');
  folderLength = slash == nullptr ? 0 : static_cast<std::size_t>(slash - target) + 1;
  base = target + folderLength;
  tag = leftoverTag;
  if (folderLength >= sizeof path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(path, target, folderLength);
  path[folderLength] = '\0';
  folder = opendir(folderLength == 0 ? "." : path);
  return folder != nullptr;
#else
  (void)target;
  (void)leftoverTag;
  errno = ENOSYS;
  return false;
#endif
}

#ifdef D88_PROC_LOOK
namespace {

// ".NAME.TAG-" and six letters or digits (mkstemp's), nothing more.
bool IsTemporaryName(const char* name, const char* base, const char* tag) {
  const std::size_t baseLength = std::strlen(base);
  const std::size_t tagLength = std::strlen(tag);
  if (name[0] != '.' || std::strncmp(name + 1, base, baseLength) != 0) return false;
  const char* rest = name + 1 + baseLength;
  if (rest[0] != '.' || std::strncmp(rest + 1, tag, tagLength) != 0 || rest[1 + tagLength] != '-')
    return false;
  const char* suffix = rest + 2 + tagLength;
  for (int i = 0; i < 6; ++i) {
    const char ch = suffix[i];
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')))
      return false;
  }
  return suffix[6] == '\0';
}

}  // namespace
#endif

bool LeftoverFiles::Next(Leftover& out) {
#ifdef D88_PROC_LOOK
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
      if (out.openers < 0) out.openers = 0;
    }
    return true;
  }
#else
  (void)out;
  return false;
#endif
}
