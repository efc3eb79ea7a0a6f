#include "tool/common/json_writer.h"

#include <cstdio>
#include <cstring>

#include "tool/common/text_encoding.h"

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
    } else if (const int sequence = Utf8SequenceLength(bytes + i, length - i); sequence > 0) {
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
