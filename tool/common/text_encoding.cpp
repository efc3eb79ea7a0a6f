/*
 * Measures UTF-8 sequences, decodes CP932 through lookup tables and writes characters as UTF-8.
 * Each function handles one character and returns its length in bytes; the two that read give 0
 * where no valid character starts, so a caller must handle 0 or it would never advance.
 */
#include "tool/common/text_encoding.h"

#include "tool/common/cp932_table.h"

// The first byte is read unchecked, so `left` must be at least 1.
int Utf8SequenceLength(const unsigned char* text, std::size_t left) {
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
  // `left` is tested first, so `text[1]` is read only when it is there.
  if (left < static_cast<std::size_t>(length) || text[1] < low || text[1] > high) return 0;
  for (int i = 2; i < length; ++i) {
    if (text[i] < 0x80 || text[i] > 0xBF) return 0;
  }
  return length;
}

namespace {

// The character of cell `cell` of `run`, or 0 when it has none.
char32_t CellCode(const Cp932Run& run, int cell) {
  const int at = cell - run.first;
  if (at < 0 || at >= run.count) return 0;
  return run.codes == nullptr ? static_cast<char32_t>(run.from + at) : run.codes[at];
}

}  // namespace

int Cp932Character(const unsigned char* text, std::size_t left, char32_t& code) {
  const unsigned char lead = text[0];
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  code = CellCode(kCp932Katakana, lead);
  if (code != 0) return 1;
  if (left < 2) return 0;
  const unsigned char trail = text[1];
  if (trail < 0x40 || trail == 0x7F || trail > 0xFC) return 0;
  // 0x7F is no trail byte, so later cells move down by one: 0x7E gives 62 and 0x80 gives 63.
  const int cell = trail - 0x40 - (trail > 0x7F ? 1 : 0);
  for (int i = 0; i < kCp932RowCount; ++i) {
    if (kCp932Rows[i].lead != lead) continue;
    code = CellCode(kCp932Rows[i].cells, cell);
    return code != 0 ? 2 : 0;
  }
  return 0;
}

// Writes up to three bytes and no terminator, so `code` must be below 0x10000: 0x3042 becomes E3
// 81 82.
int PutUtf8(char32_t code, char* out) {
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (code >> 12));
  out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (code & 0x3F));
  return 3;
}
