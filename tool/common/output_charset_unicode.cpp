// Windows and the page: the output is Unicode whatever the environment says.
#include "tool/common/output_charset.h"

bool OutputIsUtf8() { return true; }
