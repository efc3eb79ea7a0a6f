#!/usr/bin/env python3
"""Writes tool/common/cp932_table.cpp, the CP932 (Shift_JIS as Windows has it)
decoding table d88list reads disk names with, from Python's 'cp932' codec.

    python3 cmake/cp932_table.py > tool/common/cp932_table.cpp
    python3 cmake/cp932_table.py --pairs   # every 1- and 2-byte sequence

What counts as CP932 here: ASCII; the half-width katakana 0xA1-0xDF; a lead
byte 0x81-0x9F or 0xE0-0xFC with a trail byte 0x40-0x7E or 0x80-0xFC, where
the codec decodes the pair to one character (the NEC and IBM extensions and
the user-defined area included, as the codec has them). The codec's other
single bytes (0x80, 0xA0, 0xFD-0xFF) are no text of a disk name: they map to
a control character and to private-use characters that no Shift_JIS system
wrote as text.
"""

import sys

LEADS = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
TRAILS = list(range(0x40, 0x7F)) + list(range(0x80, 0xFD))
SINGLES = range(0xA1, 0xE0)


def decode(data):
    """The one character `data` decodes to, or None."""
    try:
        text = data.decode("cp932")
    except UnicodeDecodeError:
        return None
    return ord(text) if len(text) == 1 else None


def single(byte):
    return decode(bytes([byte])) if byte in SINGLES else None


def pair(lead, trail):
    return decode(bytes([lead, trail])) if lead in LEADS and trail in TRAILS else None


def rows():
    """Each lead byte's defined cells: (lead, first trail index, codes), the
    codes None where the pair is undefined, indexed as TRAILS is."""
    for lead in LEADS:
        codes = [pair(lead, trail) for trail in TRAILS]
        defined = [i for i, code in enumerate(codes) if code is not None]
        if defined:
            yield lead, defined[0], codes[defined[0] : defined[-1] + 1]


def sequential(codes):
    return all(code is not None and code == codes[0] + i for i, code in enumerate(codes))


def check():
    # The decoder takes bytes below 0x80 as ASCII and every character as
    # one UTF-16 unit, and a listing escapes nothing it decoded: hold the
    # codec to that.
    for byte in range(0x80):
        assert decode(bytes([byte])) == byte, hex(byte)
    for lead, first, codes in rows():
        for code in codes:
            assert code is None or 0xA0 <= code <= 0xFFFF and not 0xD800 <= code <= 0xDFFF
    katakana = [single(byte) for byte in SINGLES]
    assert sequential(katakana), "the half-width katakana are one run"
    return katakana[0]


def write_table():
    first_katakana = check()
    out = sys.stdout
    out.write(
        "// Made by cmake/cp932_table.py from Python's cp932 codec; not edited by\n"
        "// hand. A test runs the script again and compares.\n"
        "// clang-format off\n"
        '#include "tool/common/cp932_table.h"\n\n'
    )
    out.write(
        "const Cp932Run kCp932Katakana = {0x%02X, %d, 0x%04X, nullptr};\n\n"
        % (SINGLES[0], len(SINGLES), first_katakana)
    )
    out.write("const Cp932Row kCp932Rows[] = {\n")
    count = 0
    for lead, first, codes in rows():
        count += 1
        if sequential(codes):
            out.write(
                "    {0x%02X, {%d, %d, 0x%04X, nullptr}},\n" % (lead, first, len(codes), codes[0])
            )
            continue
        # The characters themselves, so that a reader sees the row; an
        # undefined pair is a zero.
        text = "".join("\\0" if code is None else chr(code) for code in codes)
        out.write('    {0x%02X, {%d, %d, 0, u"%s"}},\n' % (lead, first, len(codes), text))
    out.write("};\n\nconst int kCp932RowCount = %d;\n" % count)


def write_pairs():
    """One line per sequence: its bytes in hex, then the code point in hex
    or '-' where it is no CP932."""
    out = sys.stdout
    for byte in range(0x80, 0x100):
        code = single(byte)
        out.write("%02x %s\n" % (byte, "-" if code is None else "%x" % code))
        if code is not None:
            continue
        for trail in range(0x100):
            code = pair(byte, trail)
            out.write("%02x%02x %s\n" % (byte, trail, "-" if code is None else "%x" % code))


if __name__ == "__main__":
    if sys.argv[1:] == ["--pairs"]:
        write_pairs()
    elif sys.argv[1:]:
        sys.exit("usage: cp932_table.py [--pairs]")
    else:
        write_table()
