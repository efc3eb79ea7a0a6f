#!/bin/sh
# Installs the build into a folder of its own, then builds the consumer
# project outside the source tree against it, once with find_package and
# once with pkg-config, and reads a sector of the sample with each. Also
# checks the installed version header against the project's version, and
# builds and runs the README's example program.
#   check_consumer.sh SOURCE_DIR BUILD_DIR
set -eu
# What the programs say is compared with English: no language is asked for.
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8
source=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
prefix=$build/consumer-prefix
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name libd88image.a)")
# Warnings as the project's own code has them: the examples stay clean.
strict="-Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Werror"

# The version header says the version project() gives.
version=$(sed -n 's/^project(d88cut VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt")
cat >"$work/version.cpp" <<'CODE'
#include <diskimage/d88image_version.h>

#include <cstdio>

int main() {
  std::printf("%d.%d.%d %s\n", D88IMAGE_VERSION_MAJOR, D88IMAGE_VERSION_MINOR,
              D88IMAGE_VERSION_PATCH, D88IMAGE_VERSION);
}
CODE
c++ -std=c++17 $strict -I"$prefix/include" "$work/version.cpp" -o "$work/version"
said=$("$work/version")
[ "$said" = "$version $version" ] || { echo "version header: $said; project(): $version"; exit 1; }

cmake -S "$source/examples/consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/read_sector" "$build/sample.d88"
usage=$("$work/cmake/read_sector" 2>&1) && { echo "read_sector without an image succeeded"; exit 1; }
case $usage in
  *"D88Image $version)"*) ;;
  *) echo "read_sector's usage names no version $version: $usage"; exit 1 ;;
esac

# The README's example, as a reader copies it, in C++17 and in C++20; its
# listing of track 0 is d88list's.
sed -n '/^```cpp$/,/^```$/p' "$source/README.md" | sed '1d;$d' >"$work/example.cpp"
[ -s "$work/example.cpp" ] || { echo "the README shows no C++ example"; exit 1; }
track0=$("$build/d88list" "$build/sample.d88" | sed -n 's/^  track 0: /track 0: /p')
for standard in c++17 c++20; do
  c++ -std=$standard $strict -I"$prefix/include" "$work/example.cpp" -L"$libdir" -ld88image \
    -o "$work/example"
  "$work/example" "$build/sample.d88" >"$work/example.out"
  first=$(sed -n 1p "$work/example.out")
  [ "$first" = "run: 4096 bytes, up to 0/0/16" ] || { echo "README example ($standard): $first"; exit 1; }
  [ "$(sed -n 2p "$work/example.out")" = "$track0" ] ||
    { echo "README example ($standard) lists track 0 otherwise than d88list:"; cat "$work/example.out"; exit 1; }
done

if ! command -v pkg-config >/dev/null; then
  echo "pkg-config is not installed (Debian: pkg-config): the .pc file is not tried"
  exit 77
fi
flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs d88image)
c++ "$source/examples/consumer/read_sector.cpp" $flags -o "$work/read_sector_pc"
"$work/read_sector_pc" "$build/sample.d88"
# The .pc file leaves the language standard to the consumer: a C++20 build
# stays C++20.
cat >"$work/cxx20.cpp" <<'CODE'
#include <diskimage/d88_reader.h>

static_assert(__cplusplus >= 202002L, "the flags took C++20 away");
int main() {}
CODE
c++ -std=c++20 $flags "$work/cxx20.cpp" -o "$work/cxx20"
echo "built against the install: read_sector (CMake, pkg-config), the README's example; version $version"
