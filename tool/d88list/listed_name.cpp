/*
 * Turns the stored bytes of a disk name into UTF-8 text or into an escaped form for display. UTF-8
 * is tried first and CP932 only when that fails; the display form uses the decoded text only for a
 * CP932 name on UTF-8 output.
 */
#include "tool/d88list/listed_name.h"

#include <cstdio>

#include "tool/common/text_encoding.h"

NameEncoding ReadNameText(const char* name, char (&text)[kNameTextSize]) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(name);
  std::size_t length = 0;
  while (length < kDiskNameSize && bytes[length] != 0) ++length;
  std::size_t at = 0;
  while (at < length) {
    // A length of 0 ends the scan before `length`, which sends the whole name to the CP932 pass.
    const int sequence = bytes[at] < 0x80 ? 1 : Utf8SequenceLength(bytes + at, length - at);
    if (sequence == 0) break;
    at += static_cast<std::size_t>(sequence);
  }
  if (at == length) {
    for (std::size_t i = 0; i <= length; ++i) text[i] = i < length ? name[i] : '\0';
    return NameEncoding::kUtf8;
  }
  std::size_t used = 0;
  for (at = 0; at < length;) {
    char32_t code = 0;
    const int width = Cp932Character(bytes + at, length - at, code);
    if (width == 0) {
      text[0] = '\0';
      return NameEncoding::kNeither;
    }
    used += static_cast<std::size_t>(PutUtf8(code, text + used));
    at += static_cast<std::size_t>(width);
  }
  text[used] = '\0';
  return NameEncoding::kCp932;
}

// The name is 8-bit text from the disk: nothing but printable ASCII reaches
// the terminal as it is, and the characters of a name decoded from CP932,
// none of which is a control character.
void ListedName(const char* name, bool utf8, char (&out)[kListedNameSize]) {
  char text[kNameTextSize];
  // `text` is left unset when `utf8` is false; `decoded` is then false too, so the loop reads
  // `name`.
  const bool decoded = utf8 && ReadNameText(name, text) == NameEncoding::kCp932;
  std::size_t used = 0;
  for (const char* p = decoded ? text : name; *p != '\0'; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    const bool plain =
        (byte >= 0x20 && byte <= 0x7E && byte != '"' && byte != '\\') || (decoded && byte >= 0x80);
    // Stops rather than cut an escape in half, and keeps one byte for the final zero.
    if (used + (plain ? 1 : 4) >= kListedNameSize) break;
    if (plain) {
      out[used++] = static_cast<char>(byte);
    } else {
      // Byte 0x8A gives the four characters \x8A; the fifth byte is snprintf's zero, overwritten
      // by whatever follows.
      std::snprintf(out + used, 5, "\\x%02X", static_cast<unsigned>(byte));
      used += 4;
    }
  }
  out[used] = '\0';
}
