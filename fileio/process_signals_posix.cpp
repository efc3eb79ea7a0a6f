#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "diskimage/file_info.h"
#include "fileio/process_signals.h"

namespace {

// The new file a signal must remove. The handler reads it only while
// `removable` is set, so that a path half copied is never unlinked.
char removablePath[kMaxPathSize];
volatile std::sig_atomic_t removable = 0;

// Only async-signal-safe calls: unlink, signal and raise. The signal is
// blocked while its handler runs, so the one raised here ends the process
// with the default disposition as soon as the handler returns.
extern "C" void RemoveAndRaise(int number) {
  if (removable != 0) unlink(removablePath);
  std::signal(number, SIG_DFL);
  std::raise(number);
}

}  // namespace

void FailWritesPastSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }

void FailWritesToAGoneReader() { std::signal(SIGPIPE, SIG_IGN); }

void HoldEndingSignals(bool hold) {
  // Held by a caller and by a step within what it holds (the replace), they
  // go through again only when the outer hold ends.
  static int holds = 0;
  holds += hold ? 1 : -1;
  if (hold ? holds != 1 : holds != 0) return;
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGHUP);
  sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &ending, nullptr);
}

void RemoveTemporaryOnSignals() {
  static const int kEnding[] = {SIGINT, SIGTERM, SIGHUP};
  for (const int number : kEnding) {
    struct sigaction action {};
    // A signal ignored by whoever started the process (nohup) stays ignored.
    if (sigaction(number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action.sa_handler = RemoveAndRaise;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
  }
}

void MarkTemporary(const char* path) {
  removable = 0;
  if (path == nullptr || std::strlen(path) >= sizeof removablePath) return;
  std::strcpy(removablePath, path);
  removable = 1;
}
