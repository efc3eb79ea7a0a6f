// How d88list shows a disk name: the listing prints it, --json gives it for
// anyone who shows it as the listing does.
#pragma once

#include <cstddef>

#include "diskimage/d88_format.h"

// Room for a name of kDiskNameSize bytes, each of them escaped, and its end.
constexpr std::size_t kListedNameSize = 4 * kDiskNameSize + 1;

// Writes into `out` the name `name` (up to its first zero) as the listing
// shows it between its quotes: printable ASCII but " and \ as it is, every
// other byte as \xNN.
void ListedName(const char* name, char (&out)[kListedNameSize]);
