/*
 * Matches a lone argument against two fixed words; on false, nothing is printed and `status` stays
 * untouched.
 */
#include "tool/program_info.h"

#include <cstdio>
#include <cstring>

bool AnswerHelpOrVersion(int argc, char* argv[], const char* name, const char* usage,
                         const char* help, int failed, int& status) {
  if (argc != 2) return false;
  if (std::strcmp(argv[1], "--help") == 0) {
    std::fputs(usage, stdout);
    std::fputs(help, stdout);
  } else if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", name, D88_VERSION);
  } else {
    return false;
  }
  // Buffered text may reach the device only here, so a full disk can first show at this flush.
  status = std::fflush(stdout) == 0 ? 0 : failed;
  return true;
}
