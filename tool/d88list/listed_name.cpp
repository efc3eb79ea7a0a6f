#include "tool/d88list/listed_name.h"

#include <cstdio>

// The name is 8-bit text from the disk: nothing but printable ASCII reaches
// the terminal as it is.
void ListedName(const char* name, char (&out)[kListedNameSize]) {
  std::size_t used = 0;
  for (const char* p = name; *p != '\0' && used + 4 < kListedNameSize; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    if (byte >= 0x20 && byte <= 0x7E && byte != '"' && byte != '\\') {
      out[used++] = static_cast<char>(byte);
    } else {
      std::snprintf(out + used, 5, "\\x%02X", static_cast<unsigned>(byte));
      used += 4;
    }
  }
  out[used] = '\0';
}
