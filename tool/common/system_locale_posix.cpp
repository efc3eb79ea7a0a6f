/*
 * Answers with a fixed "C" and asks the system nothing.
 */
#include "tool/common/system_locale.h"

const char* SystemLocale() { return "C"; }
