// Temporary folders, files and child processes for the tests, on POSIX
// systems and on Windows.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "fixtures/d88_builder.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// Line ends as the programs' text-mode output streams write them.
#ifdef _WIN32
inline const std::string kNewline = "\r\n";
#else
inline const std::string kNewline = "\n";
#endif

// `text` with every "\n" written as the platform's line end.
inline std::string Lines(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\n') {
      out += kNewline;
    } else {
      out += ch;
    }
  }
  return out;
}

// A fresh folder in the system's temporary folder, removed with everything
// in it at the end.
class TempDir {
 public:
  TempDir() {
    namespace fs = std::filesystem;
    static std::atomic<unsigned> serial{0};
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100 && path_.empty() && !error; ++attempt) {
      const fs::path candidate =
          base / ("d88test-" + std::to_string(stamp) + "-" + std::to_string(serial++));
      if (fs::create_directory(candidate, error)) path_ = candidate.u8string();
    }
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(std::filesystem::u8path(path_), ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadFileText(const std::string& path) {
  Bytes bytes;
  ReadFileBytes(path, bytes);
  return std::string(bytes.begin(), bytes.end());
}

inline bool PathExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::symlink_status(std::filesystem::u8path(path), error).type() !=
             std::filesystem::file_type::not_found &&
         !error;
}

// Sets the environment variable `name` to `value`, or removes it for null,
// for this process and the programs it starts from here on. On Windows a
// child gets the system's environment block, which the C library's copy
// does not reach: both are set.
inline void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value != nullptr ? value : "");  // an empty value removes it
  SetEnvironmentVariableA(name, value);
#else
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
#endif
}

// Sets environment variables (a null value unsets one) for as long as it
// lives, and puts back what they were when it goes.
class ScopedEnvironment {
 public:
  using Variables = std::vector<std::pair<const char*, const char*>>;
  explicit ScopedEnvironment(const Variables& variables) {
    for (const auto& [name, value] : variables) {
      const char* before = std::getenv(name);
      saved_.push_back({name, before != nullptr ? std::optional<std::string>(before)
                                                : std::optional<std::string>()});
      SetEnvironment(name, value);
    }
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      SetEnvironment(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Asks the programs this process runs for the language `lang` names, as
// LANG ("ja_JP.UTF-8"; "C" for English), with LC_ALL, LC_MESSAGES and
// LANGUAGE unset, for as long as it lives.
class ScopedLanguage {
 public:
  explicit ScopedLanguage(const char* lang)
      : environment({{"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANGUAGE", nullptr},
                     {"LANG", lang}}) {}

 private:
  ScopedEnvironment environment;
};

struct RunResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  int signal = 0;   // the signal that ended it, on POSIX systems (SIGALRM: it hung)
  std::string out;
  std::string err;
};

// How a child's two output streams are captured.
// kClosedPipe makes standard output a pipe whose reader closed it before the
// program started, so every write into it fails (as `| head` leaves it);
// standard error is captured. POSIX then ends the program with SIGPIPE (the
// default disposition, whatever this process has): its status is -1.
enum class Capture { kApart, kCombined, kClosedPipe };

// A run that has not ended after this long hangs, and is ended: the test
// then fails instead of waiting for ever. No run comes near it.
constexpr unsigned kHangSeconds = 120;

// Runs `program` with `args` (argv[1] on) in folder `dir`, capturing both
// output streams (standard output goes to `stdoutPath` instead when given;
// kCombined sends standard error into standard output, as `2>&1` does).
// On POSIX systems D88_EMULATOR, when set, is the program that runs it.
// `whileRunning`, when given, is called with the child's process ID once it
// is started; the child is waited for when it returns. A child that hangs is
// ended after kHangSeconds (on POSIX systems by SIGALRM, which an alarm set
// before the exec sends it).
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& dir, const std::string& stdoutPath = "",
                            Capture capture = Capture::kApart,
                            const std::function<void(long)>& whileRunning = {}) {
  RunResult result;
  const std::string outPath = stdoutPath.empty() ? dir + "/.stdout" : stdoutPath;
  const std::string errPath = dir + "/.stderr";
#ifdef _WIN32
  // Everything in UTF-16, so that any name reaches the program.
  const auto wide = [](const std::string& text) { return std::filesystem::u8path(text).wstring(); };
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const auto create = [&](const std::string& path) {
    return CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE out = INVALID_HANDLE_VALUE;
  if (capture == Capture::kClosedPipe) {
    HANDLE reader = INVALID_HANDLE_VALUE;
    if (CreatePipe(&reader, &out, &inherit, 0)) CloseHandle(reader);
  } else {
    out = create(outPath);
  }
  HANDLE err = create(errPath);
  std::wstring command = L"\"" + wide(program) + L"\"";
  for (const std::string& a : args) command += L" \"" + wide(a) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = out;
  startup.hStdError = capture == Capture::kCombined ? out : err;
  PROCESS_INFORMATION process{};
  if (out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, wide(dir).c_str(),
                     &startup, &process)) {
    if (whileRunning) whileRunning(static_cast<long>(process.dwProcessId));
    if (WaitForSingleObject(process.hProcess, kHangSeconds * 1000) == WAIT_TIMEOUT) {
      TerminateProcess(process.hProcess, static_cast<UINT>(-1));
      WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) result.status = static_cast<int>(code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
#else
  std::vector<std::string> words;
  if (const char* emulator = std::getenv("D88_EMULATOR"); emulator != nullptr && *emulator) {
    words.push_back(emulator);
  }
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int ends[2] = {-1, -1};
  if (capture == Capture::kClosedPipe) {
    if (pipe(ends) != 0) return result;
    close(ends[0]);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = capture == Capture::kClosedPipe
                        ? ends[1]
                        : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(out, 1);
    dup2(capture == Capture::kCombined ? out : err, 2);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGALRM, SIG_DFL);
    alarm(kHangSeconds);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (ends[1] >= 0) close(ends[1]);
  if (pid > 0 && whileRunning) whileRunning(pid);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
#endif
  result.err = ReadFileText(errPath);
  std::error_code ignored;
  std::filesystem::remove(std::filesystem::u8path(errPath), ignored);
  if (!stdoutPath.empty() || capture == Capture::kClosedPipe) return result;
  result.out = ReadFileText(outPath);
  std::filesystem::remove(std::filesystem::u8path(outPath), ignored);
  return result;
}

#ifndef _WIN32
// Runs `program` as RunProgram does, under a file size limit of `blocks`
// set by the shell (ulimit -f, which counts blocks of 512 or 1024 bytes, as
// the shell has it). Natively only: the shell is no program an emulator runs.
inline RunResult RunUnderFileSizeLimit(int blocks, const std::string& program,
                                       const std::vector<std::string>& args, const std::string& dir,
                                       const std::string& stdoutPath = "") {
  std::vector<std::string> words = {
      "-c", "ulimit -f " + std::to_string(blocks) + " && exec \"$0\" \"$@\"", program};
  words.insert(words.end(), args.begin(), args.end());
  return RunProgram("/bin/sh", words, dir, stdoutPath);
}
#endif

// Runs a program's main in this process, `call` returning its status, and
// captures what it writes to standard output and standard error (through
// files in `dir`).
template <typename F>
RunResult CaptureOutput(const TempDir& dir, F call) {
  const char* names[] = {"stdout", "stderr"};
  std::FILE* streams[] = {stdout, stderr};
  int saved[2];
  for (int fd = 1; fd <= 2; ++fd) {
    std::fflush(streams[fd - 1]);
    saved[fd - 1] = dup(fd);
    const int file = open(dir.File(names[fd - 1]).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, fd);
    close(file);
  }
  RunResult result;
  result.status = call();
  for (int fd = 1; fd <= 2; ++fd) {
    std::fflush(streams[fd - 1]);
    dup2(saved[fd - 1], fd);
    close(saved[fd - 1]);
  }
  result.out = ReadFileText(dir.File("stdout"));
  result.err = ReadFileText(dir.File("stderr"));
  return result;
}

// Captures what a call writes to standard error.
template <typename F>
std::string CaptureStderr(const TempDir& dir, F call) {
  return CaptureOutput(dir,
                       [&] {
                         call();
                         return 0;
                       })
      .err;
}

// Runs a program's main, `program`, in this process with the command line
// `words` (its name first) in folder `dir`, which is the current folder
// meanwhile, and tells what it returned and wrote, as RunProgram does for a
// process; with `stdoutPath`, standard output goes to that file instead.
inline RunResult RunInProcess(int (*program)(int, char*[]), std::vector<std::string> words,
                              const TempDir& dir, const std::string& stdoutPath = "") {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const TempDir streams;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::u8path(dir.path()));
  std::fflush(stdout);
  std::fflush(stderr);
  const int savedOut = dup(1);
  const int savedErr = dup(2);
  const std::string outPath = stdoutPath.empty() ? streams.File("stdout") : stdoutPath;
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = open(streams.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(out, 1);
  dup2(err, 2);
  close(out);
  close(err);
  RunResult result;
  result.status = program(static_cast<int>(words.size()), argv.data());
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  std::filesystem::current_path(before);
  result.out = stdoutPath.empty() ? ReadFileText(streams.File("stdout")) : "";
  result.err = ReadFileText(streams.File("stderr"));
  return result;
}

// Runs `program` in folder `dir` with `args`, in which "IMAGE" stands for
// the file "disk.d88" there; `image`, when given, is written to it first.
inline RunResult RunOnImage(const std::string& program, const std::optional<Bytes>& image,
                            const std::vector<std::string>& args, const TempDir& dir) {
  const std::string path = dir.File("disk.d88");
  if (image && !WriteFile(path, *image)) return {};
  std::vector<std::string> words;
  for (const std::string& a : args) words.push_back(a == "IMAGE" ? path : a);
  return RunProgram(program, words, dir.path());
}

// A row of a program's table of cases: the image, written as "disk.d88"
// when given; the arguments ("IMAGE" stands for the image's path); what the
// run must say, with "\n" line ends.
struct ProgramCase {
  std::string what;
  std::optional<Bytes> image;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

// Runs `program` for each case in a fresh folder and checks the exit status
// and both streams; `more(i, dir)`, when given, checks more of case i in the
// folder the run left.
inline void RunCases(const std::string& program, const std::vector<ProgramCase>& cases,
                     const std::function<void(std::size_t, const TempDir&)>& more = {}) {
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ProgramCase& c = cases[i];
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const RunResult run = RunOnImage(program, c.image, c.args, dir);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, Lines(c.out));
    EXPECT_EQ(run.err, Lines(c.err));
    if (more) more(i, dir);
  }
}

// How many times `text` holds `piece`.
inline std::size_t CountOf(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++count;
  return count;
}

#ifdef __linux__
// System calls failed from outside the process with strace's fault injection,
// which works below the C library. The programs' own calls are counted from a
// trace of the same run, since the loader's and the sanitizers' calls come
// first and differ between builds.

// strace's path, or "" where it is missing or the programs run under an
// emulator (whose own calls would be traced).
inline std::string StracePath() {
  const char* emulator = std::getenv("D88_EMULATOR");
  if (emulator != nullptr && *emulator) return "";
  for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// The words that run `program` with `args` under strace (StracePath()) with
// the given expressions ("-e" values), its log written to `log`.
inline std::vector<std::string> StraceWords(const std::vector<std::string>& expressions,
                                            const std::string& program,
                                            const std::vector<std::string>& args,
                                            const std::string& log = "/dev/null") {
  // LeakSanitizer cannot run under ptrace; the other checks can.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> words = {
      "-f", "-qq",
      "-o", log,
      "-E", std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0"};
  for (const std::string& e : expressions) {
    words.push_back("-e");
    words.push_back(e);
  }
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

// Runs them in `dir`; `whileRunning` as for RunProgram, with strace's
// process ID.
inline RunResult RunUnderStrace(const std::vector<std::string>& expressions,
                                const std::string& program, const std::vector<std::string>& args,
                                const TempDir& dir, const std::string& log = "/dev/null",
                                const std::function<void(long)>& whileRunning = {}) {
  return RunProgram(StracePath(), StraceWords(expressions, program, args, log), dir.path(), "",
                    Capture::kApart, whileRunning);
}

// Runs as RunUnderStrace, with expressions that stop the run
// ("inject=CALL:signal=STOP:when=K") once for each of `atStops`: each time
// strace's log tells that the run is stopped (a state, not a time), calls
// the next of them and lets the run go on. A run that does not stop as
// often, or never ends once let go, is killed: its status is then -1.
inline RunResult RunStoppedUnderStrace(const std::vector<std::string>& expressions,
                                       const std::string& program,
                                       const std::vector<std::string>& args, const TempDir& dir,
                                       const std::vector<std::function<void()>>& atStops) {
  const std::string log = dir.File(".strace");
  std::remove(log.c_str());  // a log of the run before would tell of its stop
  // Each injected SIGSTOP is delivered once ("--- SIGSTOP"), but the run may
  // enter the stop again ("stopped by SIGSTOP") when another signal comes
  // meanwhile (SIGIO from a lease break): the nth stop is the first stop
  // after the nth delivery.
  // A stop the program may answer first (SIGTSTP, as Ctrl-Z sends it) is
  // told by its own name.
  std::string name = "SIGSTOP";
  for (const std::string& e : expressions) {
    if (e.find("signal=TSTP") != std::string::npos) name = "SIGTSTP";
  }
  const std::string delivered = "--- " + name + " ";
  const std::string stop = " --- stopped by " + name + " ---";
  const auto goOn = [&](long tracer) {
    for (std::size_t n = 0; n < atStops.size(); ++n) {
      pid_t stopped = -1;
      for (int tries = 0; tries < 2000 && stopped < 0; ++tries) {
        const std::string text = ReadFileText(log);
        std::size_t from = 0;
        for (std::size_t k = 0; k <= n && from != std::string::npos; ++k) {
          from = text.find(delivered, k == 0 ? 0 : from + 1);
        }
        const std::size_t at = from == std::string::npos ? from : text.find(stop, from);
        if (at != std::string::npos) {
          const std::size_t line = text.rfind('\n', at);
          stopped = static_cast<pid_t>(
              std::strtol(text.c_str() + (line == std::string::npos ? 0 : line + 1), nullptr, 10));
        } else {
          usleep(5000);
        }
      }
      if (stopped <= 0) {
        kill(static_cast<pid_t>(tracer), SIGKILL);
        return;
      }
      atStops[n]();
      // A SIGCONT sent before the stop takes hold is lost, so it is sent
      // again until strace has seen it arrive, or after the last stop until
      // strace has reaped the run; but only every half second, since one
      // that comes after the run has gone on would also cancel the next
      // injected SIGSTOP before it takes hold.
      const bool last = n + 1 == atStops.size();
      const std::size_t seen = CountOf(ReadFileText(log), "--- SIGCONT ");
      int tries = 0;
      for (; tries < 2000; ++tries) {
        if (kill(stopped, tries % 100 == 0 ? SIGCONT : 0) != 0) break;
        if (!last && CountOf(ReadFileText(log), "--- SIGCONT ") > seen) break;
        usleep(5000);
      }
      if (tries == 2000) {
        kill(stopped, SIGKILL);
        kill(static_cast<pid_t>(tracer), SIGKILL);
        return;
      }
    }
  };
  const RunResult result = RunUnderStrace(expressions, program, args, dir, log, goOn);
  std::remove(log.c_str());
  return result;
}

// The same with one stop, at which `meanwhile` is called.
inline RunResult RunStoppedUnderStrace(const std::vector<std::string>& expressions,
                                       const std::string& program,
                                       const std::vector<std::string>& args, const TempDir& dir,
                                       const std::function<void()>& meanwhile) {
  return RunStoppedUnderStrace(expressions, program, args, dir,
                               std::vector<std::function<void()>>{meanwhile});
}

struct TracedCall {
  std::string name;
  std::string args;
  long result = 0;
};

// Runs `program` with `args` in `dir` under strace, logging the calls named
// in `calls` ("openat,close"), with the further expressions `faults`; the
// calls in the order they were made.
inline std::vector<TracedCall> TraceCalls(const std::string& calls, const std::string& program,
                                          const std::vector<std::string>& args, const TempDir& dir,
                                          const std::vector<std::string>& faults = {}) {
  const std::string log = dir.File(".strace");
  std::vector<std::string> expressions = {"trace=" + calls};
  expressions.insert(expressions.end(), faults.begin(), faults.end());
  RunUnderStrace(expressions, program, args, dir, log);
  std::vector<TracedCall> traced;
  std::string line;
  for (char ch : ReadFileText(log) + "\n") {
    if (ch != '\n') {
      line += ch;
      continue;
    }
    // "PID name(args) = result ..."; with one process the PID may be left out.
    std::size_t at = line.find_first_not_of("0123456789 ");
    const std::size_t open = line.find('(', at);
    const std::size_t equals = line.rfind(" = ");
    const std::size_t close = equals != std::string::npos ? line.rfind(')', equals) : equals;
    if (at != std::string::npos && open != std::string::npos && close != std::string::npos &&
        close > open) {
      traced.push_back({line.substr(at, open - at), line.substr(open + 1, close - open - 1),
                        std::strtol(line.c_str() + equals + 3, nullptr, 10)});
    }
    line.clear();
  }
  std::remove(log.c_str());
  return traced;
}

// Which call named `name` (counted from 1) closes the file that the program
// opened under `fileName`; 0 when the trace shows none.
inline int CloseOf(const std::vector<TracedCall>& traced, const std::string& fileName) {
  long fd = -1;
  int closes = 0;
  for (const TracedCall& call : traced) {
    if (call.name == "close") ++closes;
    if (fd < 0 && call.name == "openat" &&
        call.args.find("\"" + fileName + "\"") != std::string::npos && call.result >= 0) {
      fd = call.result;
    } else if (fd >= 0 && call.name == "close" && call.args == std::to_string(fd)) {
      return closes;
    }
  }
  return 0;
}
// Whether the process `pid` waits for a lock of `kind` that another holds,
// as /proc/locks shows it: "N: -> FLOCK ADVISORY WRITE PID ..." for a flock,
// "N: -> LEASE BREAKER READ PID ..." for an open that waits on a lease.
// Whether some process holds a lock of `kind` ("LEASE") on the file at
// `path`, as the kernel's list of locks shows it (by its inode).
inline bool LockedAs(const std::string& path, const std::string& kind) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  std::istringstream locks(ReadFileText("/proc/locks"));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, found, state, access, file;
    long holder = 0;
    if (!(words >> number >> found >> state >> access >> holder >> file) || found != kind) continue;
    const std::size_t colon = file.rfind(':');
    if (colon != std::string::npos && std::strtoull(file.c_str() + colon + 1, nullptr, 10) ==
                                          static_cast<unsigned long long>(st.st_ino))
      return true;
  }
  return false;
}

inline bool WaitsOnLock(long pid, const std::string& kind) {
  std::istringstream locks(ReadFileText("/proc/locks"));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, arrow, found, state, access;
    long holder = 0;
    if (words >> number >> arrow >> found >> state >> access >> holder && arrow == "->" &&
        found == kind && holder == pid)
      return true;
  }
  return false;
}
#endif
