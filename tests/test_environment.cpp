// The tests expect English where they ask for no language, whatever the
// locale of whoever runs them: the test program starts with none asked
// for (a UTF-8 C locale), and the tests that want one set it themselves.
#include "tests/test_support.h"

namespace {

const bool kEnglishByDefault = [] {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_CTYPE"}) {
    SetEnvironment(name, nullptr);
  }
  SetEnvironment("LANG", "C.UTF-8");
  return true;
}();

}  // namespace
