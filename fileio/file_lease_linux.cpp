#include <fcntl.h>
#include <signal.h>

#include <cerrno>

#include "fileio/file_lease.h"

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

void CatchLeaseBreaks() {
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
}

FileLease::Result FileLease::Take(int fd, Kind kind) {
  Release();
  error = 0;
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
}

bool FileLease::OpenedForWriting() const { return openedForWriting != 0; }

bool FileLease::OpenedForReading() const { return openedForReading != 0; }

bool FileLease::Release() {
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
}
