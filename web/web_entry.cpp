// The page's one module: runs d88list, d88put or a cut of one image of the
// file, chosen by the first argument, with the programs' own entry points
// and messages, on the page's in-memory file system. The page keeps one
// instance for all its runs: every program starts its run's state, and its
// standard streams' error state, afresh.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tool/common/json_writer.h"
#include "tool/common/words.h"
#include "tool/d88cut/cutter.h"
#include "tool/d88list/lister.h"
#include "tool/d88put/putter.h"

namespace {

constexpr int kStatusUsage = 2;

// The image index as the listing numbers them; -1 for anything but digits.
std::int32_t ReadIndex(const char* text) {
  std::int32_t value = 0;
  if (*text == '\0') return -1;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || value > 9999) return -1;
    value = value * 10 + (*p - '0');
  }
  return value;
}

// The Japanese catalogue as one JSON object, {"English": "Japanese", ...},
// for the page's own words.
int WriteWords() {
  JsonPlace place;
  JsonOut json(place);
  json.Begin('{');
  ForEachTranslation(
      [](const char* english, const char* japanese, void* context) {
        static_cast<JsonOut*>(context)->Field(english, japanese);
      },
      &json);
  json.End('}');
  std::fputc('\n', stdout);
  return 0;
}

int Run(int argc, char* argv[]) {
  if (argc == 2 && std::strcmp(argv[1], "--words") == 0) return WriteWords();
  // "--language=ja" or "--language=en" first: the run speaks that language
  // whatever the browser's environment says.
  if (argc >= 2 && std::strncmp(argv[1], "--language=", 11) == 0) {
    Language language = Language::kEnglish;
    if (!LanguageNamed(argv[1] + 11, language)) return kStatusUsage;
    setenv("LC_ALL", language == Language::kJapanese ? "ja_JP.UTF-8" : "C.UTF-8", 1);
    unsetenv("LANGUAGE");
    --argc;
    ++argv;
  }
  if (argc >= 2 && std::strcmp(argv[1], "d88list") == 0) return D88ListMain(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "d88put") == 0) return D88PutMain(argc - 1, argv + 1);
  // d88cut N IMAGE: the nine files of image N, as d88cut cuts image 0.
  if (argc == 4 && std::strcmp(argv[1], "d88cut") == 0 && ReadIndex(argv[2]) >= 0) {
    return CutImageFiles(argv[3], ReadIndex(argv[2]));
  }
  std::fputs(
      "usage: [--language=ja|en] d88list ARGS... | d88put ARGS... | d88cut N IMAGE | --words\n",
      stderr);
  return kStatusUsage;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Each buffer of standard output is a call out of the module to the page:
  // a listing's JSON, 225 KB on one line for a disk of 1,280 records, took
  // 440 of them with the C library's buffer. Lines still go out as they end,
  // in their order with standard error's. Set once, before the first run
  // writes anything.
  static char outBuffer[64 * 1024];
  static const bool buffered = std::setvbuf(stdout, outBuffer, _IOLBF, sizeof outBuffer) == 0;
  (void)buffered;
  const int status = Run(argc, argv);
  // The runtime stays up after main, so that the page can take the files the
  // run wrote: what is buffered must reach the page now.
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}
