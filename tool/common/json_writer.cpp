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

// The bytes that pass as they are go out a run at a time: a listing is
// mostly keys and numbers, and written byte by byte they took longer than
// finding what they say.
void JsonOut::String(const char* text, std::size_t length) {
  Separate();
  std::putchar('"');
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t run = 0;  // where the bytes not yet written begin
  for (std::size_t i = 0; i < length;) {
    const unsigned char byte = bytes[i];
    if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\') {
      ++i;
      continue;
    }
    const int sequence = byte < 0x80 ? 0 : Utf8SequenceLength(bytes + i, length - i);
    if (sequence > 0) {
      i += static_cast<std::size_t>(sequence);
      continue;
    }
    std::fwrite(bytes + run, 1, i - run, stdout);
    if (byte == '"' || byte == '\\') {
      std::putchar('\\');
      std::putchar(byte);
    } else if (byte < 0x20) {
      std::printf("\\u%04x", static_cast<unsigned>(byte));
    } else {
      std::fputs("\\ufffd", stdout);
    }
    run = ++i;
  }
  std::fwrite(bytes + run, 1, length - run, stdout);
  std::putchar('"');
}

void JsonOut::String(const char* text) { String(text, std::strlen(text)); }

// The digits made here, not by printf, for the same reason.
void JsonOut::Number(long long value) {
  Separate();
  char digits[24];
  char* const end = digits + sizeof digits;
  char* at = end;
  // As unsigned, the most negative value has a magnitude too.
  unsigned long long magnitude = static_cast<unsigned long long>(value);
  if (value < 0) magnitude = 0 - magnitude;
  do {
    *--at = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--at = '-';
  std::fwrite(at, 1, static_cast<std::size_t>(end - at), stdout);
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
