#!/usr/bin/env bash
# Makes the packages, checks them, unpacks them into a scratch folder and runs
# the unpacked programs on the sample image.
#
#   packaging/check_packages.sh deb BUILD           the Debian packages (lintian)
#   packaging/check_packages.sh zip WINDOWS_BUILD BUILD
#                                                   the Windows zip, run under Wine
#
# BUILD is a native build folder: it holds the sample image.
set -euo pipefail
kind=$1
from=$(cd "$2" && pwd)
sample=$(cd "${3:-$2}" && pwd)/sample.d88
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# expect_cut DIR: the files of the sample, as its native cut gives them (the
# names as its "cutting ... NAME" lines have them).
expect_cut() {
  mkdir -p "$scratch/native"
  files=$(cd "$scratch/native" && "$(dirname "$sample")/d88cut" "$sample" | sed -n 's/^cutting \.\.\. //p')
  [ -n "$files" ] || { echo "the native cut wrote no file"; exit 1; }
  for name in $files; do
    cmp -s "$1/$name" "$scratch/native/$name" || { echo "$name differs from the native cut"; exit 1; }
  done
}

case $kind in
  deb)
    (cd "$from" && rm -f ./*.deb && cpack -G DEB >/dev/null 2>&1)
    debs=("$from"/d88cut_*.deb "$from"/d88cut-dev_*.deb)
    for deb in "${debs[@]}"; do
      echo "$(basename "$deb"): $(stat -c %s "$deb") bytes; $(dpkg-deb -f "$deb" Depends | sed 's/^$/no dependencies/')"
    done
    echo "lintian:"
    lintian --fail-on error "${debs[@]}" 2>&1 | grep -v 'root privileges' || true
    lintian --fail-on error "${debs[@]}" >/dev/null 2>&1
    for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$scratch/root"; done
    mkdir "$scratch/out"
    (cd "$scratch/out" && "$scratch/root/usr/bin/d88cut" "$sample" >/dev/null)
    expect_cut "$scratch/out"
    "$scratch/root/usr/bin/d88list" --plan "$sample" >/dev/null
    cp "$sample" "$scratch/out/sample.d88"
    (cd "$scratch/out" && "$scratch/root/usr/bin/d88put" sample.d88 >/dev/null)
    cmp -s "$sample" "$scratch/out/sample.d88"
    [ -f "$scratch/root/usr/include/diskimage/d88_reader.h" ]
    [ -f "$scratch/root/usr/lib/libd88image.a" ]
    echo "unpacked and run on the sample: d88cut, d88list --plan, d88put"
    ;;
  zip)
    (cd "$from" && rm -f ./*.zip && cpack -G ZIP >/dev/null 2>&1)
    zip=$(ls "$from"/d88cut-*-windows-x86_64.zip)
    echo "$(basename "$zip"): $(stat -c %s "$zip") bytes"
    unzip -q "$zip" -d "$scratch/root"
    top=$(ls -d "$scratch"/root/d88cut-*)
    mkdir "$scratch/out"
    (cd "$scratch/out" && WINEDEBUG=-all WINEPREFIX="$from/wineprefix" /usr/lib/wine/wine64 \
      "$top/d88cut.exe" "Z:$sample" >/dev/null)
    expect_cut "$scratch/out"
    echo "unzipped and run under Wine on the sample: d88cut.exe"
    ;;
  *)
    sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
