#!/bin/sh
# Installs the build into a folder of its own and checks that the programs
# and their manual pages are there and that each page renders cleanly, and
# that the library's headers are the public ones, each compiling on its own.
#   check_install.sh BUILD_DIR
set -eu
build=$1
prefix=$build/install-check
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

# The reader's header, what it includes and the version header; the private
# ones (the Windows path helpers, the write side) stay out.
headers=$(cd "$prefix/include/diskimage" && echo *)
expected="byte_file.h d88_format.h d88_identify.h d88_reader.h d88image_version.h file_info.h"
[ "$headers" = "$expected" ] || { echo "installed headers: $headers; expected: $expected"; exit 1; }
if grep -n "WidePath\|ErrnoOfLastError" "$prefix"/include/diskimage/*; then
  echo "an installed header declares the private Windows path helpers"
  exit 1
fi
# The archive holds the read side alone.
if ar t "$(find "$prefix" -name libd88image.a)" | grep output_file; then
  echo "libd88image.a holds the write side"
  exit 1
fi
for header in $headers; do
  echo "#include <diskimage/$header>" |
    c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$prefix/include" -x c++ - ||
    { echo "diskimage/$header does not compile on its own"; exit 1; }
done
for program in d88cut d88list d88put d88split; do
  [ -x "$prefix/bin/$program" ] || { echo "missing: bin/$program"; exit 1; }
  page=$prefix/share/man/man1/$program.1.gz
  [ -f "$page" ] || { echo "missing: share/man/man1/$program.1.gz"; exit 1; }
  if ! command -v man >/dev/null; then
    echo "man is not installed (Debian: man-db, groff): pages not rendered"
    exit 77
  fi
  # In the C locale troff would warn about the page's Japanese text.
  LC_ALL=C.UTF-8 man -l "$page" >"$prefix/$program.txt" 2>"$prefix/$program.err"
  if [ -s "$prefix/$program.err" ]; then
    echo "$program.1 renders with warnings:"
    cat "$prefix/$program.err"
    exit 1
  fi
  grep -q "^NAME" "$prefix/$program.txt" || { echo "$program.1 rendered no NAME section"; exit 1; }
done
echo "installed and rendered: d88cut, d88list, d88put, d88split; headers: $headers"
