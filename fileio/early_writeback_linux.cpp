#include <fcntl.h>  // sync_file_range
#include <signal.h>

#include <cerrno>

#include "fileio/early_writeback.h"

namespace {

// 0, or the errno of an I/O error: a file system or a sandbox without the
// call leaves it all to the sync at the end.
int StartNow(int fd, std::int64_t offset, std::int64_t count) {
  if (sync_file_range(fd, offset, count, SYNC_FILE_RANGE_WRITE) == 0) return 0;
  if (errno == EINVAL || errno == ENOSYS || errno == ESPIPE || errno == EPERM ||
      errno == EOPNOTSUPP)
    return 0;
  return errno;
}

}  // namespace

void* EarlyWriteback::Run(void* self) {
  static_cast<EarlyWriteback*>(self)->Loop();
  return nullptr;
}

void EarlyWriteback::Loop() {
  pthread_mutex_lock(&lock);
  for (;;) {
    while (begun == end && !stop) pthread_cond_wait(&asked, &lock);
    if (begun == end) break;
    const std::int64_t from = begun, to = end;
    pthread_mutex_unlock(&lock);
    const int failed = StartNow(fd, from, to - from);
    pthread_mutex_lock(&lock);
    begun = to;
    if (failed != 0 && error == 0) error = failed;
    // After a failure the rest goes unasked: the run ends with it.
    if (error != 0) begun = end;
  }
  pthread_mutex_unlock(&lock);
}

bool EarlyWriteback::Start(int file, std::int64_t offset, std::int64_t count, bool last) {
  if (!running && !inLine && !last) {
    fd = file;
    begun = end = offset;
    stop = false;
    error = 0;
    // The thread takes no signal: the program's handlers run where they
    // always did.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    running = pthread_create(&thread, nullptr, Run, this) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // A system that gave no thread now gives none for this file either.
    inLine = !running;
  }
  if (!running) {
    // One piece, or a system that gives no thread: asked for in line.
    const int failed = StartNow(file, offset, count);
    if (failed != 0) errno = failed;
    return failed == 0;
  }
  pthread_mutex_lock(&lock);
  const int failed = error;
  if (failed == 0) end = offset + count;
  pthread_cond_signal(&asked);
  pthread_mutex_unlock(&lock);
  if (failed != 0) errno = failed;
  return failed == 0;
}

bool EarlyWriteback::Wait() {
  if (!running) return true;
  pthread_mutex_lock(&lock);
  stop = true;
  pthread_cond_signal(&asked);
  pthread_mutex_unlock(&lock);
  pthread_join(thread, nullptr);
  running = false;
  if (error != 0) errno = error;
  return error == 0;
}
