/*
 * Turns the programs' English texts into the user's language and formats them with their values.
 * ChooseLanguage sets `current`, which Tr and TrPlural read at each call, so texts asked for
 * before it come out in English. Lookups go through one Catalogue over the embedded bytes, where
 * the English text is the key and a missing translation falls back to English. SystemReason and
 * EnglishReason map between errno values and those keys through kErrorWords. FormatText needs none
 * of this state: it reads a format once for the values' types and again to write the text.
 */
#include "tool/common/words.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tool/common/system_locale.h"

// The Japanese catalogue as msgfmt compiles po/ja.po, little-endian.
extern const unsigned char kJapaneseCatalogue[];
extern const std::size_t kJapaneseCatalogueSize;

namespace {

Language current = Language::kEnglish;

// A GNU .mo file: a header of 32-bit words (magic 0x950412DE, revision,
// the number of strings N, the offset of the originals' table, the offset of
// the translations' table, then a hash table this reader does not need),
// each table N pairs of (length, offset) of NUL-ended strings. The originals
// are sorted by their bytes; a plural's original is "one\0many" and its
// translation its forms, each NUL-ended; a context would precede the
// original with "\4" (the programs use none).
class Catalogue {
 public:
  Catalogue(const unsigned char* bytes, std::size_t size) : data(bytes), length(size) {
    // A header that fails a check leaves `count` at 0, so Find finds nothing and the texts stay
    // English.
    if (length < 28 || Word(0) != 0x950412DEu) return;
    const std::uint32_t n = Word(8);
    const std::uint32_t originals = Word(12);
    const std::uint32_t translations = Word(16);
    // Dividing the room left by 8, the size of a table entry, avoids the overflow that 8 * n could
    // have. With 1000 bytes and a table at 28, 972 / 8 allows 121 strings.
    if (originals > length || translations > length || n > (length - originals) / 8 ||
        n > (length - translations) / 8) {
      return;
    }
    count = n;
    originalAt = originals;
    translationAt = translations;
  }

  std::uint32_t Count() const { return count; }

  // String `index` of the originals' or the translations' table; nullptr
  // where the table points outside the file or the string has no end.
  const char* Original(std::uint32_t index) const { return StringAt(originalAt + 8 * index); }
  const char* Translation(std::uint32_t index) const { return StringAt(translationAt + 8 * index); }

  // The translation of `english`, or nullptr.
  const char* Find(const char* english) const {
    // Binary search over [low, high), which relies on the originals being sorted in strcmp's
    // order. As strcmp stops at the first NUL, a plural's entry is found by its singular alone.
    std::uint32_t low = 0;
    std::uint32_t high = count;
    while (low < high) {
      const std::uint32_t middle = low + (high - low) / 2;
      const char* original = Original(middle);
      if (original == nullptr) return nullptr;
      const int order = std::strcmp(original, english);
      if (order == 0) {
        const char* translation = Translation(middle);
        // An empty translation counts as none, so that the caller shows the English text instead
        // of nothing.
        return translation != nullptr && *translation != '\0' ? translation : nullptr;
      }
      if (order < 0) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return nullptr;
  }

 private:
  // Built byte by byte, so neither alignment nor the machine's byte order matters. The caller
  // makes sure that four bytes are there.
  std::uint32_t Word(std::size_t at) const {
    return static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
           static_cast<std::uint32_t>(data[at + 2]) << 16 |
           static_cast<std::uint32_t>(data[at + 3]) << 24;
  }

  const char* StringAt(std::size_t entry) const {
    if (entry + 8 > length) return nullptr;
    const std::uint32_t size = Word(entry);
    const std::uint32_t at = Word(entry + 4);
    // The size leaves out the closing NUL, which must lie inside the data too: with 5 bytes left
    // from `at`, a size of 4 passes and 5 does not.
    if (at > length || size >= length - at || data[at + size] != '\0') return nullptr;
    return reinterpret_cast<const char*>(data + at);
  }

  const unsigned char* data;
  std::size_t length;
  std::uint32_t count = 0;
  std::uint32_t originalAt = 0;
  std::uint32_t translationAt = 0;
};

const Catalogue& Japanese() {
  static const Catalogue catalogue(kJapaneseCatalogue, kJapaneseCatalogueSize);
  return catalogue;
}

const char* Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// "C", "POSIX", "C.UTF-8": the locale that asks for untranslated texts.
bool IsUntranslated(const char* locale) {
  return std::strcmp(locale, "POSIX") == 0 ||
         (locale[0] == 'C' && (locale[1] == '\0' || locale[1] == '.'));
}

}  // namespace

bool LanguageNamed(const char* name, Language& language) {
  // Only the part before the first separator is compared: "ja_JP.UTF-8" gives a length of 2, while
  // "jav" gives 3 and is refused. Stopping at ':' lets ChooseLanguage pass a place inside its list
  // without copying the entry.
  const std::size_t length = std::strcspn(name, "_.@:");
  if (length == 2 && std::strncmp(name, "ja", 2) == 0) {
    language = Language::kJapanese;
    return true;
  }
  if (length == 2 && std::strncmp(name, "en", 2) == 0) {
    language = Language::kEnglish;
    return true;
  }
  return false;
}

Language ChooseLanguage() {
  const char* locale = EnvironmentLocale("LC_MESSAGES");
  if (locale == nullptr) locale = SystemLocale();
  // Set again before the early return, so that a second call does not keep the language of the
  // first.
  current = Language::kEnglish;
  if (IsUntranslated(locale)) return current;
  const char* list = Variable("LANGUAGE");
  // A list that is set replaces the locale altogether: "fr:ja" skips "fr" and gives Japanese, but
  // "fr" alone ends in English even under a Japanese locale.
  for (const char* name = list != nullptr ? list : locale; *name != '\0';) {
    if (LanguageNamed(name, current)) return current;
    name += std::strcspn(name, ":");
    if (*name == ':') ++name;
  }
  return current;
}

Language CurrentLanguage() { return current; }

const char* Tr(const char* english) {
  if (current == Language::kEnglish) return english;
  const char* translation = Japanese().Find(english);
  return translation != nullptr ? translation : english;
}

// The singular is the key for both forms. The count matters only when the English is shown, where
// 1 takes `one` and any other number, 0 included, takes `many`.
const char* TrPlural(const char* one, const char* many, long long count) {
  if (current == Language::kEnglish) return count == 1 ? one : many;
  const char* translation = Japanese().Find(one);
  return translation != nullptr ? translation : count == 1 ? one : many;
}

namespace {

// The reasons the programs meet, by the words glibc gives them: the key of
// each one's translation, so that it reads the same whatever C library the
// program runs on.
struct ErrorWords {
  int error;
  const char* english;
};

// TRANSLATORS: the system's reasons, as strerror gives them in English.
const ErrorWords kErrorWords[] = {
    {EPERM, TrLater("Operation not permitted")},
    {ENOENT, TrLater("No such file or directory")},
    {EINTR, TrLater("Interrupted system call")},
    {EIO, TrLater("Input/output error")},
    {ENXIO, TrLater("No such device or address")},
    {EBADF, TrLater("Bad file descriptor")},
    {EAGAIN, TrLater("Resource temporarily unavailable")},
    {ENOMEM, TrLater("Cannot allocate memory")},
    {EACCES, TrLater("Permission denied")},
    {EBUSY, TrLater("Device or resource busy")},
    {EEXIST, TrLater("File exists")},
    {EXDEV, TrLater("Invalid cross-device link")},
    {ENODEV, TrLater("No such device")},
    {ENOTDIR, TrLater("Not a directory")},
    {EISDIR, TrLater("Is a directory")},
    {EINVAL, TrLater("Invalid argument")},
    {ENFILE, TrLater("Too many open files in system")},
    {EMFILE, TrLater("Too many open files")},
    {EFBIG, TrLater("File too large")},
    {ENOSPC, TrLater("No space left on device")},
    {ESPIPE, TrLater("Illegal seek")},
    {EROFS, TrLater("Read-only file system")},
    {EMLINK, TrLater("Too many links")},
    {EPIPE, TrLater("Broken pipe")},
    {ENAMETOOLONG, TrLater("File name too long")},
    {ENOSYS, TrLater("Function not implemented")},
    {ENOTEMPTY, TrLater("Directory not empty")},
    {EILSEQ, TrLater("Invalid or incomplete multibyte or wide character")},
#ifdef ETXTBSY
    {ETXTBSY, TrLater("Text file busy")},
#endif
#ifdef ELOOP
    {ELOOP, TrLater("Too many levels of symbolic links")},
#endif
#ifdef EOVERFLOW
    {EOVERFLOW, TrLater("Value too large for defined data type")},
#endif
#ifdef EDQUOT
    {EDQUOT, TrLater("Disk quota exceeded")},
#endif
};

}  // namespace

// Goes from the number to the English key and from there to the translation. An error outside the
// table, or one without a translation, gets strerror's text, which a later strerror call may
// overwrite.
const char* SystemReason(int error, Language language) {
  if (language == Language::kJapanese) {
    for (const ErrorWords& words : kErrorWords) {
      if (words.error != error) continue;
      const char* translation = Japanese().Find(words.english);
      if (translation != nullptr) return translation;
      break;
    }
  }
  return std::strerror(error);
}

const char* EnglishReason(const char* said) {
  for (const ErrorWords& words : kErrorWords) {
    // Compares addresses, not letters: Find gives the same pointer into the catalogue each time
    // for the same key, so a copy of the text is not recognised and comes back unchanged.
    if (Japanese().Find(words.english) == said) return std::strerror(words.error);
  }
  return said;
}

void ForEachTranslation(void (*each)(const char* english, const char* japanese, void* context),
                        void* context) {
  const Catalogue& catalogue = Japanese();
  for (std::uint32_t i = 0; i < catalogue.Count(); ++i) {
    const char* original = catalogue.Original(i);
    const char* translation = catalogue.Translation(i);
    // The first entry, with the empty original, is the catalogue's header.
    if (original == nullptr || translation == nullptr || *original == '\0') continue;
    each(original, translation, context);
  }
}

namespace {

// The type a value is passed as, which decides the va_arg in Fetch and the union member FormatOne
// reads. There is none for char or short, since these are passed as int.
enum class Kind : unsigned char {
  kNone,
  kInt,
  kUnsigned,
  kLong,
  kUnsignedLong,
  kLongLong,
  kUnsignedLongLong,
  kSize,
  kString,
  kPointer,
  kDouble,
};

union Value {
  int i;
  unsigned u;
  long l;
  unsigned long ul;
  long long ll;
  unsigned long long ull;
  std::size_t z;
  const char* s;
  const void* p;
  double d;
};

// One conversion of a format: "%[N$][flags][width][.precision][length]C".
struct Conversion {
  int position = 0;            // N, or 0 where none is given
  // Points into the format and is not NUL-ended: "%2$-5ld" gives position 2 and the spec "-5ld" of
  // length 4.
  const char* spec = nullptr;  // from the flags to the conversion character
  std::size_t specLength = 0;
  Kind kind = Kind::kNone;  // kNone for "%%"
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the conversion at `at`, just after its "%", and moves `at` past it.
bool ReadConversion(const char*& at, Conversion& conversion) {
  const char* p = at;
  conversion = Conversion();
  if (IsDigit(*p) && *p != '0') {
    // Leading digits may be a position or a width, and only a '$' after them tells: "%10d" leaves
    // `p` where it was and the 10 is read again as a width. The bound on `position` keeps a long
    // run of digits from overflowing the int.
    int position = 0;
    const char* q = p;
    while (IsDigit(*q) && position < 100) position = position * 10 + (*q++ - '0');
    if (*q == '$') {
      conversion.position = position;
      p = q + 1;
    }
  }
  conversion.spec = p;
  while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr) ++p;
  while (IsDigit(*p)) ++p;
  if (*p == '.') {
    ++p;
    while (IsDigit(*p)) ++p;
  }
  int longs = 0;
  bool size = false;
  // An 'h' does not change the kind, because a short or char arrives as an int; it stays in the
  // spec, where snprintf applies it.
  for (;; ++p) {
    if (*p == 'l') {
      ++longs;
    } else if (*p == 'z') {
      size = true;
    } else if (*p != 'h') {
      break;
    }
  }
  // A NUL here means that the format ended inside a conversion, which is refused. strchr would
  // find it as the end of its set, hence the test before that call.
  const char c = *p;
  if (c == '%' && p == conversion.spec) {
    conversion.kind = Kind::kNone;
  } else if (c == 'd' || c == 'i' || c == 'c') {
    conversion.kind = size         ? Kind::kSize
                      : longs == 0 ? Kind::kInt
                      : longs == 1 ? Kind::kLong
                                   : Kind::kLongLong;
  } else if (c == 'u' || c == 'x' || c == 'X' || c == 'o') {
    conversion.kind = size         ? Kind::kSize
                      : longs == 0 ? Kind::kUnsigned
                      : longs == 1 ? Kind::kUnsignedLong
                                   : Kind::kUnsignedLongLong;
  } else if (c == 's' && longs == 0) {
    conversion.kind = Kind::kString;
  } else if (c == 'p') {
    conversion.kind = Kind::kPointer;
  } else if (c != '\0' && std::strchr("fFeEgG", c) != nullptr && longs == 0) {
    conversion.kind = Kind::kDouble;
  } else {
    return false;  // "*", "%n", a wide string and the like: none of the programs' texts
  }
  if (longs > 2) return false;
  at = p + 1;
  conversion.specLength = static_cast<std::size_t>(at - conversion.spec);
  return true;
}

// Takes the list by reference so that each call moves on to the next value. `kind` must match what
// the caller passed, since va_arg with another type is undefined.
Value Fetch(Kind kind, std::va_list& values) {
  Value value{};
  switch (kind) {
    case Kind::kInt:
      value.i = va_arg(values, int);
      break;
    case Kind::kUnsigned:
      value.u = va_arg(values, unsigned);
      break;
    case Kind::kLong:
      value.l = va_arg(values, long);
      break;
    case Kind::kUnsignedLong:
      value.ul = va_arg(values, unsigned long);
      break;
    case Kind::kLongLong:
      value.ll = va_arg(values, long long);
      break;
    case Kind::kUnsignedLongLong:
      value.ull = va_arg(values, unsigned long long);
      break;
    case Kind::kSize:
      value.z = va_arg(values, std::size_t);
      break;
    case Kind::kString:
      value.s = va_arg(values, const char*);
      break;
    case Kind::kPointer:
      value.p = va_arg(values, const void*);
      break;
    case Kind::kDouble:
      value.d = va_arg(values, double);
      break;
    case Kind::kNone:
      break;
  }
  return value;
}

// Formats one value with its conversion's own spec, without the position.
int FormatOne(char* out, std::size_t size, const Conversion& conversion, const Value& value) {
  char spec[32];
  // The '%' and the NUL take two of the 32 bytes, so a spec of up to 30 characters fits.
  if (conversion.specLength + 2 > sizeof spec) return -1;
  spec[0] = '%';
  std::memcpy(spec + 1, conversion.spec, conversion.specLength);
  spec[conversion.specLength + 1] = '\0';
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
  switch (conversion.kind) {
    case Kind::kInt:
      return std::snprintf(out, size, spec, value.i);
    case Kind::kUnsigned:
      return std::snprintf(out, size, spec, value.u);
    case Kind::kLong:
      return std::snprintf(out, size, spec, value.l);
    case Kind::kUnsignedLong:
      return std::snprintf(out, size, spec, value.ul);
    case Kind::kLongLong:
      return std::snprintf(out, size, spec, value.ll);
    case Kind::kUnsignedLongLong:
      return std::snprintf(out, size, spec, value.ull);
    case Kind::kSize:
      return std::snprintf(out, size, spec, value.z);
    case Kind::kString:
      return std::snprintf(out, size, spec, value.s);
    case Kind::kPointer:
      return std::snprintf(out, size, spec, value.p);
    case Kind::kDouble:
      return std::snprintf(out, size, spec, value.d);
    case Kind::kNone:
      break;
  }
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
  return std::snprintf(out, size, "%%");
}

constexpr int kMostValues = 16;

}  // namespace

int FormatText(char* out, std::size_t size, const char* format, std::va_list values) {
  // First the kind of every value, by position or in order, then the values
  // in order, as the caller passed them, then the text.
  Kind kinds[kMostValues + 1] = {};
  int next = 0;
  int most = 0;
  bool positioned = false;
  for (const char* p = format; *p != '\0';) {
    if (*p++ != '%') continue;
    Conversion conversion;
    if (!ReadConversion(p, conversion)) return -1;
    if (conversion.kind == Kind::kNone) continue;
    // The first conversion that takes a value settles whether the format uses positions; a later
    // one of the other style is refused.
    if ((conversion.position != 0) != positioned && (next > 0 || most > 0)) return -1;
    positioned = conversion.position != 0;
    const int index = positioned ? conversion.position : ++next;
    if (index > kMostValues) return -1;
    // A value may be used twice, but as one type: "%1$s %1$s" passes and "%1$s %1$d" does not.
    if (kinds[index] != Kind::kNone && kinds[index] != conversion.kind) return -1;
    kinds[index] = conversion.kind;
    if (index > most) most = index;
  }
  Value value[kMostValues + 1];
  std::va_list copy;
  // Reading from a copy leaves the caller's list where it was. For "%2$s %1$d" the loop takes the
  // int first, then the string, as they were passed.
  va_copy(copy, values);
  for (int i = 1; i <= most; ++i) {
    if (kinds[i] == Kind::kNone) {
      va_end(copy);
      return -1;  // a value no conversion says the type of cannot be skipped
    }
    value[i] = Fetch(kinds[i], copy);
  }
  va_end(copy);

  std::size_t length = 0;
  // Once the buffer is full these give 0 and nullptr, with which snprintf writes nothing and only
  // counts, so `length` grows to that of the whole text.
  auto room = [&]() { return length < size ? size - length : 0; };
  auto at = [&]() { return length < size ? out + length : nullptr; };
  next = 0;
  for (const char* p = format; *p != '\0';) {
    if (*p != '%') {
      const std::size_t plain = std::strcspn(p, "%");
      if (length < size) std::memcpy(out + length, p, plain < room() ? plain : room());
      length += plain;
      p += plain;
      continue;
    }
    ++p;
    Conversion conversion;
    // The result needs no check, since the first pass read the same format to its end.
    ReadConversion(p, conversion);
    const int index = conversion.kind == Kind::kNone ? 0
                      : positioned                   ? conversion.position
                                                     : ++next;
    const int wrote = FormatOne(at(), room(), conversion, value[index]);
    if (wrote < 0) return -1;
    length += static_cast<std::size_t>(wrote);
  }
  if (size > 0 && length >= size) {
    // Cut short at a character's start, never inside one.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(out[i]); };
    // Steps back over continuation bytes to the last character's lead byte and drops that
    // character if it runs past the end. With size 8 and "abcde" followed by the bytes E3 81 82,
    // `end` is 7; the lead at 5 needs 3 bytes, 5 + 3 is past 7, so the NUL goes to 5 and "abcde"
    // stays.
    std::size_t end = size - 1;
    std::size_t start = end;
    while (start > 0 && (byte(start - 1) & 0xC0) == 0x80) --start;
    if (start > 0) {
      const unsigned lead = byte(--start);
      const std::size_t needs = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      if (start + needs > end) end = start;
    }
    out[end] = '\0';
  } else if (size > 0) {
    out[length] = '\0';
  }
  return static_cast<int>(length);
}

int FormatInto(char* out, std::size_t size, const char* format, ...) {
  std::va_list values;
  va_start(values, format);
  const int length = FormatText(out, size, format, values);
  va_end(values);
  // The second pass can fail after part of the text is written and before its NUL is set, so the
  // buffer is emptied here.
  if (length < 0 && size > 0) out[0] = '\0';
  return length;
}
