/*
 * Writes JSON values through a small buffer to standard output. Each value first calls Separate,
 * which settles the comma, then puts its bytes, then calls Written, which flushes once no array or
 * object is open. The state lives in the JsonPlace, so the order of calls across writers that
 * share it decides the punctuation. Begin and End must pair up.
 */
#include "tool/common/json_writer.h"

#include <cstdio>
#include <cstring>

#include "tool/common/text_encoding.h"

void JsonOut::Put(char byte) {
  if (place.pendingLength == sizeof place.pending) Flush();
  place.pending[place.pendingLength++] = byte;
}

// Text longer than the room left is split: each round fills the buffer, and the next one flushes
// it first.
void JsonOut::Put(const char* bytes, std::size_t length) {
  while (length > 0) {
    if (place.pendingLength == sizeof place.pending) Flush();
    const std::size_t room = sizeof place.pending - place.pendingLength;
    const std::size_t piece = length < room ? length : room;
    std::memcpy(place.pending + place.pendingLength, bytes, piece);
    place.pendingLength += piece;
    bytes += piece;
    length -= piece;
  }
}

void JsonOut::Flush() {
  std::fwrite(place.pending, 1, place.pendingLength, stdout);
  place.pendingLength = 0;
}

// A value outside every array and object is the whole document.
void JsonOut::Written() {
  if (place.depth == 0) Flush();
}

// A value right after a key uses up the afterKey mark and takes no comma. Otherwise the innermost
// level's firstValue tells whether a comma is due.
void JsonOut::Separate() {
  if (place.afterKey) {
    place.afterKey = false;
  } else if (place.depth > 0) {
    if (!place.firstValue[place.depth - 1]) Put(',');
    place.firstValue[place.depth - 1] = false;
  }
}

void JsonOut::Begin(char bracket) {
  Separate();
  Put(bracket);
  // Nesting must stay within kMaxJsonDepth, as firstValue has one slot per level.
  place.firstValue[place.depth++] = true;
}

void JsonOut::End(char bracket) {
  // Depth drops before Written looks at it, so closing the outermost bracket flushes the document.
  --place.depth;
  Put(bracket);
  Written();
}

// The bytes that pass as they are go out a run at a time.
void JsonOut::String(const char* text, std::size_t length) {
  Separate();
  Put('"');
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t run = 0;  // where the bytes not yet written begin
  for (std::size_t i = 0; i < length;) {
    const unsigned char byte = bytes[i];
    if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\') {
      ++i;
      continue;
    }
    // A quote, backslash or control byte gets 0 here and falls through to be escaped, as does a
    // byte that begins no well-formed sequence.
    const int sequence = byte < 0x80 ? 0 : Utf8SequenceLength(bytes + i, length - i);
    if (sequence > 0) {
      i += static_cast<std::size_t>(sequence);
      continue;
    }
    Put(text + run, i - run);
    if (byte == '"' || byte == '\\') {
      Put('\\');
      Put(static_cast<char>(byte));
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(byte));
      Put(escape, 6);
    } else {
      Put("\\ufffd", 6);
    }
    // The escaped byte is skipped, so the next run starts after it: a"b goes out as a, then \",
    // then b.
    run = ++i;
  }
  Put(text + run, length - run);
  Put('"');
  Written();
}

void JsonOut::String(const char* text) { String(text, std::strlen(text)); }

// The digits made here: printf took longer.
void JsonOut::Number(long long value) {
  Separate();
  char digits[24];
  char* const end = digits + sizeof digits;
  char* at = end;
  // As unsigned, the most negative value has a magnitude too.
  unsigned long long magnitude = static_cast<unsigned long long>(value);
  // Unsigned subtraction wraps, so -42 becomes 42 without overflow. The digits are then stored
  // from the end backwards, 2 before 4, and the sign last.
  if (value < 0) magnitude = 0 - magnitude;
  do {
    *--at = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--at = '-';
  Put(at, static_cast<std::size_t>(end - at));
  Written();
}

void JsonOut::Null() {
  Separate();
  Put("null", 4);
  Written();
}

void JsonOut::Bool(bool value) {
  Separate();
  if (value) {
    Put("true", 4);
  } else {
    Put("false", 5);
  }
  Written();
}

// A key is a string like any other: the words' keys are whole sentences.
void JsonOut::Key(const char* name) {
  String(name);
  Put(':');
  // Set after String, whose own Separate would clear it and leave the value with a comma before
  // it.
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
