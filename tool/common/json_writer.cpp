#include "tool/common/json_writer.h"

#include <cstdio>
#include <cstring>

namespace {

// The length of the well-formed UTF-8 sequence at `text` (`left` bytes to
// go), or 0 when none starts there.
int SequenceLength(const unsigned char* text, std::size_t left) {
  const unsigned char lead = text[0];
  int length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (left < static_cast<std::size_t>(length) || text[1] < low || text[1] > high) return 0;
  for (int i = 2; i < length; ++i) {
    if (text[i] < 0x80 || text[i] > 0xBF) return 0;
  }
  return length;
}

}  // namespace

void JsonOut::Separate() {
  if (place.afterKey) {
    place.afterKey = false;
  } else if (place.depth > 0) {
    if (!place.firstValue[place.depth - 1]) std::putchar(',');
    place.firstValue[place.depth - 1] = false;
  }
}

void JsonOut::Begin(char bracket) {
  Separate();
  std::putchar(bracket);
  place.firstValue[place.depth++] = true;
}

void JsonOut::End(char bracket) {
  --place.depth;
  std::putchar(bracket);
}

void JsonOut::String(const char* text, std::size_t length) {
  Separate();
  std::putchar('"');
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t i = 0; i < length;) {
    const unsigned char byte = bytes[i];
    if (byte == '"' || byte == '\\') {
      std::putchar('\\');
      std::putchar(byte);
    } else if (byte < 0x20) {
      std::printf("\\u%04x", static_cast<unsigned>(byte));
    } else if (byte < 0x80) {
      std::putchar(byte);
    } else if (const int sequence = SequenceLength(bytes + i, length - i); sequence > 0) {
      std::fwrite(bytes + i, 1, static_cast<std::size_t>(sequence), stdout);
      i += static_cast<std::size_t>(sequence);
      continue;
    } else {
      std::fputs("\\ufffd", stdout);
    }
    ++i;
  }
  std::putchar('"');
}

void JsonOut::String(const char* text) { String(text, std::strlen(text)); }

void JsonOut::Number(long long value) {
  Separate();
  std::printf("%lld", value);
}

void JsonOut::Null() {
  Separate();
  std::fputs("null", stdout);
}

void JsonOut::Bool(bool value) {
  Separate();
  std::fputs(value ? "true" : "false", stdout);
}

// A key is a string like any other: the words' keys are whole sentences.
void JsonOut::Key(const char* name) {
  String(name);
  std::putchar(':');
  place.afterKey = true;
}

void JsonOut::Field(const char* name, long long value) {
  Key(name);
  Number(value);
}

void JsonOut::Field(const char* name, const char* text) {
  Key(name);
  String(text);
}

void JsonOut::SectorId(long long c, long long h, long long r, long long n) {
  Begin('[');
  Number(c);
  Number(h);
  Number(r);
  Number(n);
  End(']');
}
