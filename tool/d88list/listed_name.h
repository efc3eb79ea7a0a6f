// How d88list shows a disk name: the listing prints it, --json gives it for
// anyone who shows it as the listing does, and as text.
#pragma once

#include <cstddef>

#include "diskimage/d88_format.h"

// Room for a name of kDiskNameSize bytes, each of them escaped, and its end.
constexpr std::size_t kListedNameSize = 4 * kDiskNameSize + 1;

// Room for a name of kDiskNameSize bytes as UTF-8, and its end: a byte of
// CP932 is at most 3 bytes of UTF-8 (a half-width katakana).
constexpr std::size_t kNameTextSize = 3 * kDiskNameSize + 1;

// What a name's bytes are as text.
enum class NameEncoding { kUtf8, kCp932, kNeither };

// Reads the name `name` (up to its first zero, at most kDiskNameSize bytes)
// as text: as it is when it is well-formed UTF-8 (an ASCII name is), else
// from CP932 when every byte is part of a CP932 character. Writes the text,
// in UTF-8, into `text`; for kNeither it writes "".
NameEncoding ReadNameText(const char* name, char (&text)[kNameTextSize]);

// Writes into `out` the name `name` as the listing shows it between its
// quotes: printable ASCII but " and \ as it is, every other byte as \xNN.
// With `utf8` (the output is read as UTF-8), a name that is CP932 and not
// UTF-8 shows its characters beyond ASCII as UTF-8 instead, its ASCII as
// before.
void ListedName(const char* name, bool utf8, char (&out)[kListedNameSize]);
