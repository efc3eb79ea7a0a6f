// Whether a program's output gets colour sequences: --color=WHEN, read as
// GNU tools read it, and the NO_COLOR convention.
#pragma once

#include <cstdio>

enum class ColorWhen { kAuto, kAlways, kNever };

// Whether to colour what goes to `stream`. kAuto colours only a terminal
// that takes the sequences, and not when NO_COLOR is set to anything but ""
// or TERM is "dumb"; kAlways and kNever do as they say. On Windows a console
// takes them once its virtual-terminal processing is on: this turns it on
// where the console allows it (kAuto gives no colour where it does not),
// and EndColor turns it back.
bool StartColor(ColorWhen when, std::FILE* stream);

// Gives the console of `stream` back the mode StartColor found.
void EndColor(std::FILE* stream);
