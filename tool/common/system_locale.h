// The locale a program runs in when the environment names none.
#pragma once

// On Windows the user's interface language ("ja_JP" where it is Japanese);
// elsewhere "C", as the C library has it.
const char* SystemLocale();
