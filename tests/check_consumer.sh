#!/bin/sh
# Installs the build into a folder of its own, then builds the consumer
# project outside the source tree against it, once with find_package and
# once with pkg-config, and reads a sector of the sample with each.
#   check_consumer.sh SOURCE_DIR BUILD_DIR
set -eu
source=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
prefix=$build/consumer-prefix
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
cmake -S "$source/examples/consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/read_sector" "$build/sample.d88"
if ! command -v pkg-config >/dev/null; then
  echo "pkg-config is not installed (Debian: pkg-config): the .pc file is not tried"
  exit 77
fi
flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig:$(ls -d "$prefix"/lib/*/pkgconfig 2>/dev/null | tr '\n' :)" \
  pkg-config --cflags --libs d88image)
c++ "$source/examples/consumer/read_sector.cpp" $flags -o "$work/read_sector_pc"
"$work/read_sector_pc" "$build/sample.d88"
