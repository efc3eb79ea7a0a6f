// A second process that holds a file open, as an emulator or an indexer
// would, for the tests of sharing a file with other programs.
#pragma once

#ifdef __linux__
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/test_support.h"

// Where a holder writes once it is let go: `text` at `offset`.
struct HeldWrite {
  long offset;
  std::string text;
};

// file_holder as a second process: it opens `path` for reading ("r") or
// writing ("w"), says so, and when let go writes each of `writes` and ends.
class Holder {
 public:
  Holder(const std::string& mode, const std::string& path, long offset = 0,
         const std::string& text = "")
      : Holder(mode, path,
               text.empty() ? std::vector<HeldWrite>{} : std::vector<HeldWrite>{{offset, text}}) {}
  Holder(const std::string& mode, const std::string& path, const std::vector<HeldWrite>& writes) {
    int in[2], out[2];
    // Close-on-exec, so that no other child keeps its input open.
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    std::vector<std::string> words = {FILE_HOLDER_PATH, mode, path};
    for (const HeldWrite& write : writes) {
      words.push_back(std::to_string(write.offset));
      words.push_back(write.text);
    }
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    toHolder_ = in[1];
    fromHolder_ = out[0];
  }
  ~Holder() { Finish(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  long pid() const { return static_cast<long>(pid_); }
  std::string Pid() const { return std::to_string(pid_); }
  // Waits until it has the file open; false when it ended first.
  bool Opened() {
    char line[5];
    std::size_t got = 0;
    while (got < sizeof line) {
      const ssize_t n = read(fromHolder_, line + got, sizeof line - got);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return std::string(line, sizeof line) == "open\n";
  }
  // Lets it write and close, and waits for it: its exit status.
  int Finish() {
    if (pid_ <= 0) return -1;
    close(toHolder_);
    close(fromHolder_);
    int status = 0;
    const bool waited = waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int toHolder_ = -1;
  int fromHolder_ = -1;
};

// Whether the programs run here natively, as file_holder does.
inline bool Native() {
  const char* emulator = std::getenv("D88_EMULATOR");
  return emulator == nullptr || *emulator == '\0';
}

// Waits until `holder`'s open waits on the run's lease (a state, which the
// kernel's list of locks shows); false when it never does.
inline bool WaitsOnTheLease(const Holder& holder) {
  for (int tries = 0; tries < 2000; ++tries) {
    if (WaitsOnLock(holder.pid(), "LEASE")) return true;
    usleep(5000);
  }
  return false;
}
#endif
