/*
 * Says each problem at once and keeps a structured copy of it for the JSON document. Both problem
 * calls go through Record, which says the line, has Keep store it, and counts it whether or not
 * there was room. Keep formats the line into a fixed pool, then walks the English format to take
 * out the values one by one, pairing each with the next name in the kind's field list.
 */
#include "tool/d88put/put_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The field at `fields` ends at the next ',' or the string's end.
std::size_t FieldLength(const char* fields) {
  const char* end = std::strchr(fields, ',');
  return end != nullptr ? static_cast<std::size_t>(end - fields) : std::strlen(fields);
}

}  // namespace

// Zeroing the counts is enough: old entries and pool bytes are simply overwritten, so nothing got
// from KeptAt may be used after this.
void PutLog::Clear() {
  problems = 0;
  concerning = -1;
  keptCount = 0;
  poolUsed = 0;
}

void PutLog::Problem(const ProblemKind& kind, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Record(kind, format, Tr(format), args);
  va_end(args);
}

void PutLog::ProblemCounted(const ProblemKind& kind, long long count, const char* one,
                            const char* many, ...) {
  va_list args;
  va_start(args, many);
  // The count only picks the form; a caller whose line shows it passes it again among the values.
  Record(kind, count == 1 ? one : many, TrPlural(one, many, count), args);
  va_end(args);
}

void PutLog::Record(const ProblemKind& kind, const char* format, const char* said, va_list args) {
  va_list again;
  // SayProblem uses up `args`, so the copy for Keep is made before it.
  va_copy(again, args);
  SayProblem("d88put", said, args);
  Keep(kind, format, said, again);
  va_end(again);
  ++problems;
}

void PutLog::Note(const char* format, ...) {
  va_list args;
  va_start(args, format);
  SayProblem("d88put", Tr(format), args);
  va_end(args);
}

const char* PutLog::Store(const char* text) {
  const std::size_t length = std::strlen(text) + 1;
  if (length > sizeof pool - poolUsed) return nullptr;
  char* at = pool + poolUsed;
  std::memcpy(at, text, length);
  poolUsed += length;
  return at;
}

// On false, keptCount and poolUsed are as they were, so the next problem reuses the half-filled
// entry.
bool PutLog::Keep(const ProblemKind& kind, const char* format, const char* said, va_list args) {
  if (keptCount == kMaxKeptProblems) return false;
  const std::size_t start = poolUsed;
  KeptProblem& problem = kept[keptCount];
  problem.kind = &kind;
  problem.file = concerning;
  problem.valueCount = 0;
  // The line first, in the run's language, from a copy of the values; then
  // each value, read from the English format's conversions as printf reads
  // them, in the order the kind names them.
  va_list values;
  va_copy(values, args);
  char* line = pool + poolUsed;
  const std::size_t room = sizeof pool - poolUsed;
  const int length = FormatText(line, room, said, values);
  va_end(values);
  // A length equal to the room leaves no place for the terminator. Nothing of the pool is claimed
  // yet, so there is nothing to undo.
  if (length < 0 || static_cast<std::size_t>(length) >= room) return false;
  problem.text = line;
  poolUsed += static_cast<std::size_t>(length) + 1;
  const char* field = kind.fields;
  // A "%.0s" shows nothing in the line but still yields a value here: kReplaceStopped passes its
  // step, image and error that way.
  for (const char* at = format; *at != '\0'; ++at) {
    if (*at != '%') continue;
    ++at;
    if (*at == '%') continue;
    while (std::strchr("-+ #0", *at) != nullptr) ++at;
    while ((*at >= '0' && *at <= '9') || *at == '.') ++at;
    // These letters choose the type va_arg reads, which must be the one passed: for "%llX", longs
    // is 2 and an unsigned long long is read.
    int longs = 0;
    bool size = false;
    for (; *at == 'l' || *at == 'z'; ++at) {
      if (*at == 'l') ++longs;
      if (*at == 'z') size = true;
    }
    // Past the last name the length is 0: the value is still read, to keep `args` in step, but
    // dropped, as the fourth %s of kOwnerNotGiven is.
    ProblemValue value = {field, FieldLength(field), false, 0, nullptr};
    switch (*at) {
      case 's': {
        const char* text = va_arg(args, const char*);
        // The system's reason is data for scripts: English in every language.
        if (value.fieldLength == 5 && std::strncmp(field, "error", 5) == 0) {
          text = EnglishReason(text);
        }
        value.isText = true;
        value.text = Store(text);
        if (value.text == nullptr) {
          poolUsed = start;
          return false;
        }
        break;
      }
      case 'd':
      case 'i':
        value.number = size        ? static_cast<long long>(va_arg(args, std::size_t))
                       : longs > 1 ? va_arg(args, long long)
                       : longs > 0 ? va_arg(args, long)
                                   : va_arg(args, int);
        break;
      default:  // u, x, X, o
        value.number = size        ? static_cast<long long>(va_arg(args, std::size_t))
                       : longs > 1 ? static_cast<long long>(va_arg(args, unsigned long long))
                       : longs > 0 ? static_cast<long long>(va_arg(args, unsigned long))
                                   : static_cast<long long>(va_arg(args, unsigned));
        break;
    }
    const bool words = value.fieldLength == 1 && field[0] == '-';
    if (value.fieldLength > 0 && !words && problem.valueCount < kMaxProblemValues) {
      problem.values[problem.valueCount++] = value;
    }
    field += value.fieldLength;
    if (*field == ',') ++field;
  }
  ++keptCount;
  return true;
}
