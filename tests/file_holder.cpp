// A second program for the tests: holds a file open as another program
// would (an emulator with the disk inserted, an indexer reading it).
//
//   file_holder r|w|l PATH [OFFSET TEXT]...
//   file_holder g PROGRAM [ARG]...
//
// Opens PATH for reading (r) or writing (w), waiting as an open waits, or
// for reading with a write lease on it (l, as a file server holds a file;
// a break is left to run out), writes "open" and a line end to standard
// output, then waits until its standard input ends; then, for w, writes
// each TEXT at its OFFSET through the same descriptor, closes it and exits
// 0. Exits 1, saying why, when a call fails.
//
// With g it runs PROGRAM in a process group of its own, as a shell with job
// control runs a job: one that the terminal's stop signals stop, where the
// group of a run started without job control (setsid, some test runners)
// would have them discarded by the kernel.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[]) {
  if (argc >= 3 && std::strcmp(argv[1], "g") == 0) {
    if (setpgid(0, 0) != 0) {
      std::fprintf(stderr, "file_holder: cannot start a process group: %s\n", std::strerror(errno));
      return 1;
    }
    execv(argv[2], argv + 2);
    std::fprintf(stderr, "file_holder: cannot run %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  if (argc < 3 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: file_holder r|w|l PATH [OFFSET TEXT]...\n");
    return 1;
  }
  const bool write = std::strcmp(argv[1], "w") == 0;
  const int fd = open(argv[2], write ? O_WRONLY : O_RDONLY);
  if (fd < 0) {
    std::fprintf(stderr, "file_holder: cannot open %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  if (std::strcmp(argv[1], "l") == 0) {
    signal(SIGIO, SIG_IGN);
    if (fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
      std::fprintf(stderr, "file_holder: cannot lease %s: %s\n", argv[2], std::strerror(errno));
      return 1;
    }
  }
  std::printf("open\n");
  std::fflush(stdout);
  char ch;
  while (read(0, &ch, 1) > 0) {
  }
  for (int at = 3; at + 1 < argc; at += 2) {
    const std::size_t length = std::strlen(argv[at + 1]);
    const off_t offset = static_cast<off_t>(std::strtol(argv[at], nullptr, 10));
    if (pwrite(fd, argv[at + 1], length, offset) != static_cast<ssize_t>(length)) {
      std::fprintf(stderr, "file_holder: cannot write %s: %s\n", argv[2], std::strerror(errno));
      return 1;
    }
  }
  return close(fd) == 0 ? 0 : 1;
}
