/*
 * Decides from the environment's locale name alone whether output is UTF-8, comparing its codeset
 * without regard to ASCII case; no locale or no codeset means it is not.
 */
#include "tool/common/output_charset.h"
#include "tool/common/system_locale.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the locale name `name` (language_TERRITORY.codeset@modifier)
// names UTF-8 as its codeset.
bool NamesUtf8(const char* name) {
  const char* codeset = name;
  while (*codeset != '\0' && *codeset != '.') ++codeset;
  if (*codeset == '\0') return false;
  ++codeset;
  int length = 0;
  while (codeset[length] != '\0' && codeset[length] != '@') ++length;
  for (const char* utf8 : {"utf-8", "utf8"}) {
    int i = 0;
    while (i < length && utf8[i] != '\0' && Lower(codeset[i]) == utf8[i]) ++i;
    // Both must end together: "UTF-8@x" matches on its five codeset characters, while "UTF-80" and
    // "UTF" do not.
    if (i == length && utf8[i] == '\0') return true;
  }
  return false;
}

}  // namespace

bool OutputIsUtf8() {
  const char* locale = EnvironmentLocale("LC_CTYPE");
  return locale != nullptr && NamesUtf8(locale);
}
