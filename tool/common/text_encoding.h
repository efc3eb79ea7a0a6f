// The two encodings text from a disk or the system comes in: UTF-8, and
// CP932, the Shift_JIS of Windows that most of these disks' names are in.
#pragma once

#include <cstddef>

// The length of the well-formed UTF-8 sequence at `text` (`left` bytes to
// go), or 0 when none starts there. An ASCII byte is no sequence here.
int Utf8SequenceLength(const unsigned char* text, std::size_t left);

// Reads the CP932 character at `text` (`left` bytes to go, at least 1):
// returns its length, 1 or 2, with its code point in `code`, or 0 when no
// character starts there (an undefined pair, a lead byte with no trail).
int Cp932Character(const unsigned char* text, std::size_t left, char32_t& code);

// Writes `code`, a code point below 0x10000, as UTF-8 at `out` (room for 3
// bytes) and returns the number of bytes.
int PutUtf8(char32_t code, char* out);
