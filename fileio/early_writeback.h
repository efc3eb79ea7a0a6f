// Puts a new file's bytes on their way to the disk while more are written,
// where the system can: the sync at the end then waits for little.
#pragma once

#include <cstdint>

#ifdef __linux__
#include <pthread.h>
#endif

// On Linux a thread of its own asks for each piece's writeback, so that the
// copy goes on while the system queues the last piece's writes: asked for
// in line, they cost the copy as long again as the writes themselves.
class EarlyWriteback {
 public:
  EarlyWriteback() = default;
  EarlyWriteback(const EarlyWriteback&) = delete;
  EarlyWriteback& operator=(const EarlyWriteback&) = delete;
  ~EarlyWriteback() { Wait(); }

  // Starts the writeback of the `count` bytes at `offset` of the file open
  // for writing as `fd`, without waiting for it; `last` when no more
  // follow. False with errno where the system reported an I/O error of the
  // file, here or at an earlier piece; a system that cannot start it is no
  // failure (the sync at the end does it all).
  bool Start(int fd, std::int64_t offset, std::int64_t count, bool last);
  // Waits until every writeback asked for has started; false with errno as
  // Start. The file may be closed after it.
  bool Wait();

 private:
#ifdef __linux__
  static void* Run(void* self);
  void Loop();

  pthread_t thread{};
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t asked = PTHREAD_COND_INITIALIZER;
  bool running = false;
  bool inLine = false;  // no thread could be made: each piece is asked for in line
  bool stop = false;
  int fd = -1;
  std::int64_t end = 0;    // the bytes before it are asked for
  std::int64_t begun = 0;  // the bytes before it are on their way
  int error = 0;           // the first failure's errno
#endif
};
