// d88put's messages: each a line "d88put: ..." on standard error, after the
// report lines written so far, and counted, since any one of them means the
// image is not replaced. Each problem is kept too, as its kind and values,
// for the --json document.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "tool/common/console.h"
#include "tool/common/words.h"

// What a problem is, as --json names it: `name`, and `fields`, the names of
// the values its format takes, in order and separated by commas. A name of
// "-" marks a value that is words, not data (it stays in the text alone); a
// name that ends with "[]" puts its value into an array of that name, with
// the values of the same name next to it ("sector[]" four times for the
// array "sector": [C, H, R, N]).
struct ProblemKind {
  const char* name;
  const char* fields;
};

// A value of a problem kept: text (a string of its format) or a number.
struct ProblemValue {
  const char* field;  // into the kind's fields: ends at ',' or the end
  std::size_t fieldLength;
  bool isText;
  long long number;
  const char* text;
};

constexpr int kMaxProblemValues = 12;

struct KeptProblem {
  const ProblemKind* kind;
  int file;          // the wanted file being loaded when it was said, or -1
  const char* text;  // the line, without "d88put: "
  int valueCount;
  ProblemValue values[kMaxProblemValues];
};

class PutLog {
 public:
  // Forgets an earlier run's problems.
  void Clear();

  // `format` is the English text, marked TrLater: the line is said in the
  // run's language, and the values are kept by the English one's order.
  D88_PRINTF(3, 4) void Problem(const ProblemKind& kind, const char* format, ...);
  // A problem whose English has a form for one thing, `one`, and one for
  // more, `many`, chosen by `count`, as TrPlural chooses the translation's.
  D88_PRINTF(5, 6)
  void ProblemCounted(const ProblemKind& kind, long long count, const char* one, const char* many,
                      ...);
  // A line of the same form that is no problem: the run goes on.
  D88_PRINTF(2, 3) void Note(const char* format, ...);
  int Problems() const { return problems; }

  // The problems said from here on are of wanted file `file` (-1: of none).
  void Concerning(int file) { concerning = file; }

  // The problems kept, in the order they were said; a run with more than
  // kMaxKeptProblems, or with more words than the pool holds, keeps the first
  // ones and counts the rest in LeftOff.
  int Kept() const { return keptCount; }
  const KeptProblem& KeptAt(int i) const { return kept[i]; }
  int LeftOff() const { return problems - keptCount; }

  static constexpr int kMaxKeptProblems = 64;

 private:
  // Says and keeps the problem whose English is `format` and whose line is
  // `said` (its translation), both with `args`.
  void Record(const ProblemKind& kind, const char* format, const char* said, va_list args);
  // Keeps the problem said by `said` with `args`, its values read by the
  // English `format`; false when there is no room for it.
  bool Keep(const ProblemKind& kind, const char* format, const char* said, va_list args);
  // A copy of `text` in the pool, or null when it does not fit.
  const char* Store(const char* text);

  int problems = 0;
  int concerning = -1;
  int keptCount = 0;
  KeptProblem kept[kMaxKeptProblems];
  char pool[1 << 16];
  std::size_t poolUsed = 0;
};
