// The programs' words in the user's language: English, as written in the
// code, or Japanese, from po/ja.po, which the build compiles into the
// programs (po/CMakeLists.txt). A translator edits the .po file with the
// usual gettext tools; the code marks each text it says with Tr (or
// TrLater where a table holds it, and Tr where it is said).
#pragma once

#include <cstdarg>
#include <cstddef>

#if defined(__GNUC__)
// Tells the compiler that the text returned is a format taking the same
// values as the English one, so that calls through Tr are checked.
#define D88_FORMAT_ARG(at) __attribute__((format_arg(at)))
#else
#define D88_FORMAT_ARG(at)
#endif

enum class Language { kEnglish, kJapanese };

// Marks a text for translation where it is only stored, to be given to Tr
// where it is said.
#define TrLater(english) english

// Chooses the run's language from the environment as gettext reads it,
// without needing the locale to be installed: the locale is LC_ALL, else
// LC_MESSAGES, else LANG, else the system's default (on Windows the user's
// interface language, elsewhere "C"). A locale of "C" or "POSIX" (with any
// codeset, as "C.UTF-8") is English; otherwise LANGUAGE, a list such as
// "ja:en", is read if set, else the locale, and the first language the
// programs speak counts ("ja", "ja_JP.UTF-8", "en_GB"). English otherwise.
Language ChooseLanguage();

Language CurrentLanguage();

// The language of a name such as "ja", "ja_JP.UTF-8" or "en": Japanese for
// "ja", English for "en", and false for any other.
bool LanguageNamed(const char* name, Language& language);

// `english` in the run's language: itself, or its translation.
D88_FORMAT_ARG(1) const char* Tr(const char* english);

// The form of a text about `count` things: `one` or `many` in English,
// the translation's one form in Japanese.
D88_FORMAT_ARG(1)
D88_FORMAT_ARG(2) const char* TrPlural(const char* one, const char* many, long long count);

// The system's reason for `error`, an errno value, in `language`: in
// English the C library's words (strerror); in Japanese the catalogue's
// words for the reasons the programs meet, the same on every platform, and
// the C library's for any other.
const char* SystemReason(int error, Language language = CurrentLanguage());

// The system's reason in English, std::strerror's, for a text SystemReason
// gave in Japanese; any other text as it is. What scripts read stays the
// same in every language.
const char* EnglishReason(const char* said);

// Calls `each` with every English text the Japanese catalogue translates
// and its translation (a plural's singular and its one form), in the
// catalogue's order.
void ForEachTranslation(void (*each)(const char* english, const char* japanese, void* context),
                        void* context);

// vsnprintf that also takes the positions translations use to reorder the
// values ("%2$s ... %1$d"), on every platform: Windows's C library knows
// none. Writes at most `size` bytes, the last a NUL, and returns the length
// the whole text would have, or -1 for a format it cannot read.
int FormatText(char* out, std::size_t size, const char* format, std::va_list values);

// FormatText with the values given in the call; `out` is left empty for a
// format it cannot read.
#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
int FormatInto(char* out, std::size_t size, const char* format, ...);
