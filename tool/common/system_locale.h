// The locale a program runs in: what the environment names, as setlocale
// reads it, else the system's.
#pragma once

#include <cstdlib>
#include <initializer_list>

// The locale the environment names for `category` ("LC_MESSAGES",
// "LC_CTYPE"): LC_ALL, else the category's own variable, else LANG, the
// first that is set and not empty; nullptr where none is. Nothing of the C
// library's locale is set or needed.
inline const char* EnvironmentLocale(const char* category) {
  for (const char* name : {"LC_ALL", category, "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return nullptr;
}

// On Windows the user's interface language ("ja_JP" where it is Japanese);
// elsewhere "C", as the C library has it.
const char* SystemLocale();
