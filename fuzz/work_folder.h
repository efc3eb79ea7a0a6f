// The fuzz targets that run a program in-process give it a folder of its own.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Makes a fresh folder "PREFIX.XXXXXX" under TMPDIR (or /tmp) the current
// folder and returns its path; aborts when it cannot.
inline std::string EnterWorkFolder(const char* prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/" + prefix + ".XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) std::abort();
  return pattern;
}

// Makes a fresh empty file "d88fuzz.XXXXXX" under TMPDIR (or /tmp), removed
// when the fuzzer ends, and returns its path; aborts when it cannot.
inline const std::string& MakeInputFile() {
  static std::string path;
  const char* base = std::getenv("TMPDIR");
  path = std::string(base != nullptr ? base : "/tmp") + "/d88fuzz.XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) std::abort();
  close(fd);
  std::atexit([] { std::remove(path.c_str()); });
  return path;
}

// Writes the fuzzer's input as the file at `path`; false when it cannot.
inline bool WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}
