// The words layer: the formats translations use, the choice of language
// from the environment, and the compiled catalogue.
#include "tool/common/words.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::string Format(std::size_t size, const char* format, ...) {
  std::vector<char> out(size + 1, '#');
  va_list values;
  va_start(values, format);
  const int length = FormatText(out.data(), size, format, values);
  va_end(values);
  if (length < 0) return "<refused>";
  if (size == 0) return std::string(out.data(), 1) + "|" + std::to_string(length);
  return std::string(out.data()) + "|" + std::to_string(length);
}

TEST(WordsTest, FormatsInOrderAndByPosition) {
  EXPECT_EQ(Format(100, "%s holds %lld bytes", "0/0/2/1", 100LL), "0/0/2/1 holds 100 bytes|23");
  EXPECT_EQ(Format(100, "%2$lld バイト: %1$s", "0/0/2/1", 100LL), "100 バイト: 0/0/2/1|22");
  EXPECT_EQ(Format(100, "0x%02X%%, %-4d|, %3$s %1$zu", static_cast<std::size_t>(7), 5, "x"),
            "<refused>");  // positions and order mixed
  EXPECT_EQ(Format(100, "0x%02X 100%% %5.2f %u %llX", 10, 1.5, 4000000000u, 0xABCull),
            "0x0A 100%  1.50 4000000000 ABC|30");
  EXPECT_EQ(Format(100, "%2$d", 1, 2), "<refused>");  // value 1's type unknown
  EXPECT_EQ(Format(100, "%n", nullptr), "<refused>");
}

TEST(WordsTest, CutsAShortTextAtACharacterStart) {
  // "トラック" is three bytes a character: eight bytes hold two characters.
  EXPECT_EQ(Format(8, "%s", "トラック"), "トラ|12");
  EXPECT_EQ(Format(7, "ab%s", "トラック"), "abト|14");
  EXPECT_EQ(Format(0, "abc"), "#|3");  // nothing written
}

struct Environment {
  const char* lcAll;
  const char* lcMessages;
  const char* lang;
  const char* language;
  Language expected;
};

void Set(const char* name, const char* value) { SetEnvironment(name, value); }

TEST(WordsTest, ChoosesTheLanguageAsGettextReadsTheEnvironment) {
  const Language kEn = Language::kEnglish;
  const Language kJa = Language::kJapanese;
  const Environment cases[] = {
      {nullptr, nullptr, nullptr, nullptr, kEn},
      {nullptr, nullptr, "ja_JP.UTF-8", nullptr, kJa},
      {nullptr, nullptr, "ja_JP.eucJP", nullptr, kJa},  // not installed here: the name counts
      {nullptr, "ja_JP.UTF-8", "en_US.UTF-8", nullptr, kJa},
      {"en_US.UTF-8", "ja_JP.UTF-8", nullptr, nullptr, kEn},
      {"", "", "ja", nullptr, kJa},  // empty is unset
      {nullptr, nullptr, "en_US.UTF-8", "ja", kJa},
      {nullptr, nullptr, "ja_JP.UTF-8", "fr:en:ja", kEn},  // the first one spoken
      {nullptr, nullptr, "en_US.UTF-8", "fr:ja_JP", kJa},
      {nullptr, nullptr, "de_DE.UTF-8", "fr", kEn},
      {"C", nullptr, nullptr, "ja", kEn},  // "C" asks for no translation
      {nullptr, nullptr, "C.UTF-8", "ja", kEn},
      {"POSIX", nullptr, "ja_JP.UTF-8", nullptr, kEn},
      {nullptr, nullptr, "jax", nullptr, kEn},
  };
  for (const Environment& e : cases) {
    Set("LC_ALL", e.lcAll);
    Set("LC_MESSAGES", e.lcMessages);
    Set("LANG", e.lang);
    Set("LANGUAGE", e.language);
    EXPECT_EQ(ChooseLanguage(), e.expected)
        << (e.lcAll ? e.lcAll : "-") << " " << (e.lcMessages ? e.lcMessages : "-") << " "
        << (e.lang ? e.lang : "-") << " " << (e.language ? e.language : "-");
    EXPECT_EQ(CurrentLanguage(), e.expected);
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) Set(name, nullptr);
  ChooseLanguage();
}

TEST(WordsTest, FindsEveryTextOfTheCatalogue) {
  Set("LANGUAGE", "ja");
  Set("LC_ALL", "ja_JP.UTF-8");
  ASSERT_EQ(ChooseLanguage(), Language::kJapanese);
  struct Seen {
    int count = 0;
    int wrong = 0;
  } seen;
  ForEachTranslation(
      [](const char* english, const char* japanese, void* context) {
        Seen& s = *static_cast<Seen*>(context);
        ++s.count;
        const char* found = Tr(english);
        // A plural's English is "one\0many": Tr finds it by its first form.
        if (std::strcmp(found, japanese) != 0) {
          ++s.wrong;
          ADD_FAILURE() << english << " -> " << found;
        }
        // Japanese text takes full-width parentheses.
        if (std::strpbrk(japanese, "()") != nullptr) {
          ++s.wrong;
          ADD_FAILURE() << "half-width parentheses: " << japanese;
        }
      },
      &seen);
  EXPECT_GT(seen.count, 0);
  EXPECT_EQ(seen.wrong, 0);
  EXPECT_STREQ(Tr("no such text in any catalogue"), "no such text in any catalogue");
  Set("LANGUAGE", nullptr);
  Set("LC_ALL", nullptr);
  ChooseLanguage();
  EXPECT_STREQ(TrPlural("%d sector", "%d sectors", 1), "%d sector");
  EXPECT_STREQ(TrPlural("%d sector", "%d sectors", 2), "%d sectors");
}

// The system's reasons: in English the C library's words, in Japanese the
// catalogue's, the same whatever C library the program runs on.
TEST(WordsTest, SaysTheSystemsReasonInTheRunsLanguage) {
  const struct {
    int error;
    const char* japanese;
  } cases[] = {
      {ENOENT, "そのようなファイルやフォルダはありません"},
      {EACCES, "アクセス権がありません"},
      {EPERM, "操作が許可されていません"},
      {EISDIR, "フォルダです"},
      {ENOTDIR, "フォルダではありません"},
      {ENOSPC, "デバイスに空きがありません"},
      {EROFS, "読み込み専用のファイルシステムです"},
      {EEXIST, "ファイルが既にあります"},
      {EIO, "入出力エラーです"},
      {EFBIG, "ファイルが大きすぎます"},
      {EINVAL, "引数が不正です"},
      {ENAMETOOLONG, "ファイル名が長すぎます"},
      {EMFILE, "開いているファイルが多すぎます"},
      {EBUSY, "デバイスかリソースが使用中です"},
      {EXDEV, "デバイスをまたぐリンクはできません"},
      {EPIPE, "パイプが切れています"},
      {EAGAIN, "リソースが一時的に使えません"},
#ifdef ELOOP
      {ELOOP, "シンボリックリンクの階層が多すぎます"},
#endif
#ifdef ETXTBSY
      {ETXTBSY, "実行中のファイルです"},
#endif
#ifdef EDQUOT
      {EDQUOT, "ディスクの使用量の制限を超えています"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_STREQ(SystemReason(c.error, Language::kEnglish), std::strerror(c.error));
    EXPECT_STREQ(SystemReason(c.error, Language::kJapanese), c.japanese);
  }
  // One the catalogue has no words for stays the system's.
  EXPECT_STREQ(SystemReason(EDOM, Language::kJapanese), std::strerror(EDOM));
  // By default, in the run's language.
  Set("LC_ALL", "ja_JP.UTF-8");
  ASSERT_EQ(ChooseLanguage(), Language::kJapanese);
  EXPECT_STREQ(SystemReason(ENOENT), "そのようなファイルやフォルダはありません");
  Set("LC_ALL", nullptr);
  ChooseLanguage();
  EXPECT_STREQ(SystemReason(ENOENT), std::strerror(ENOENT));
}

#ifdef _WIN32
// Where no variable names a language, Windows's interface language decides.
// The test program starts with none but LANG set; run under a Japanese
// interface, D88_INTERFACE_LANGUAGE=ja says so, so that the check cannot
// pass for want of one.
TEST(WordsTest, FollowsTheInterfaceLanguageWhereTheEnvironmentNamesNone) {
  const ScopedEnvironment none(
      ScopedEnvironment::Variables{{"LANG", nullptr}, {"LC_ALL", nullptr}, {"LANGUAGE", nullptr}});
  const bool japanese = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
  const char* asked = std::getenv("D88_INTERFACE_LANGUAGE");
  if (asked != nullptr && std::strcmp(asked, "ja") == 0) {
    EXPECT_TRUE(japanese);
  }
  EXPECT_EQ(ChooseLanguage(), japanese ? Language::kJapanese : Language::kEnglish);
  {
    // LANGUAGE counts under an interface language as under a locale.
    const ScopedEnvironment english(ScopedEnvironment::Variables{{"LANGUAGE", "en"}});
    EXPECT_EQ(ChooseLanguage(), Language::kEnglish);
  }
  ChooseLanguage();
}
#endif

}  // namespace
