// The CP932 decoding table, made by cmake/cp932_table.py from Python's cp932
// codec (tool/common/cp932_table.cpp). text_encoding reads it.
#pragma once

// Cells `first` to `first + count - 1` of a range: their characters are
// `from` onwards, one after another, when `codes` is null, else codes[0] to
// codes[count - 1], where 0 is a sequence that is no character.
struct Cp932Run {
  int first;
  int count;
  char16_t from;
  const char16_t* codes;
};

// A lead byte's pairs, by the trail byte's place among 0x40-0x7E, 0x80-0xFC
// (0x40 is 0, 0x80 is 63).
struct Cp932Row {
  unsigned char lead;
  Cp932Run cells;
};

// The half-width katakana, by the byte itself.
extern const Cp932Run kCp932Katakana;
// Every lead byte that has a pair, in order.
extern const Cp932Row kCp932Rows[];
extern const int kCp932RowCount;
