/*
 * Reduces the user's interface language to Japanese or, for any other, English.
 */
#include <windows.h>

#include "tool/common/system_locale.h"

const char* SystemLocale() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? "ja_JP" : "en_US";
}
