#!/usr/bin/env bash
# Makes the packages, checks them, unpacks them into a scratch folder and runs
# the unpacked programs on the sample image.
#
#   packaging/check_packages.sh deb BUILD           the Debian packages (lintian)
#   packaging/check_packages.sh zip WINDOWS_BUILD BUILD
#                                                   the Windows zip, run under Wine
#   packaging/check_packages.sh web WEB_BUILD BUILD the page's zip
#
# BUILD is a native build folder: it holds the sample image.
set -euo pipefail
kind=$1
from=$(cd "$2" && pwd)
sample=$(cd "${3:-$2}" && pwd)/sample.d88
source=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# same FILE ORIGINAL: FILE is in the package and is ORIGINAL, byte for byte.
same() {
  [ -f "$1" ] || { echo "missing: ${1#"$scratch"/}"; exit 1; }
  cmp -s "$1" "$2" || { echo "${1#"$scratch"/} is not ${2#"$source"/}"; exit 1; }
}

# check_copyright FILE: a machine-readable copyright file whose one licence
# is the Expat (MIT) text of LICENSE, with LICENSE's copyright line.
check_copyright() {
  [ -f "$1" ] || { echo "missing: ${1#"$scratch"/}"; exit 1; }
  head -1 "$1" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    { echo "$1 is not in the machine-readable format"; exit 1; }
  grep -qx "$(sed -n 's/^Copyright (c) /Copyright: /p' "$source/LICENSE")" "$1" ||
    { echo "$1 does not hold LICENSE's copyright line"; exit 1; }
  [ "$(grep -c '^License: ' "$1")" = 2 ] && [ "$(grep -cx 'License: Expat' "$1")" = 2 ] ||
    { echo "$1: the files are not under the one Expat licence"; exit 1; }
  # The stand-alone licence paragraph, its continuation lines as plain text.
  awk 'BEGIN { RS = "" } /^License: Expat\n/' "$1" | sed '1d; s/^ //; s/^\.$//' >"$scratch/licence"
  sed -n '/^Permission/,$p' "$source/LICENSE" | cmp -s - "$scratch/licence" ||
    { echo "$1: the licence text is not LICENSE's"; exit 1; }
}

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
    # Each package alone, too: what one package must hold.
    for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$scratch/$(dpkg-deb -f "$deb" Package)"; done
    mkdir "$scratch/out"
    (cd "$scratch/out" && "$scratch/root/usr/bin/d88cut" "$sample" >/dev/null)
    expect_cut "$scratch/out"
    "$scratch/root/usr/bin/d88list" --plan "$sample" >/dev/null
    cp "$sample" "$scratch/out/sample.d88"
    (cd "$scratch/out" && "$scratch/root/usr/bin/d88put" sample.d88 >/dev/null)
    cmp -s "$sample" "$scratch/out/sample.d88"
    for program in d88cut d88list d88put d88split; do
      [ -f "$scratch/root/usr/share/man/man1/$program.1.gz" ] || { echo "missing: $program.1.gz"; exit 1; }
    done
    # A file of two disks, split back into them.
    cat "$sample" "$sample" >"$scratch/out/pair.d88"
    (cd "$scratch/out" && "$scratch/root/usr/bin/d88split" pair.d88 >/dev/null)
    cmp -s "$sample" "$scratch/out/pair-0.d88" && cmp -s "$sample" "$scratch/out/pair-1.d88" ||
      { echo "d88split did not give back the two disks"; exit 1; }
    [ -f "$scratch/root/usr/include/diskimage/d88_reader.h" ]
    [ -f "$scratch/root/usr/lib/libd88image.a" ]
    for package in d88cut d88cut-dev; do
      check_copyright "$scratch/$package/usr/share/doc/$package/copyright"
    done
    same "$scratch/d88cut/usr/share/doc/d88cut/README" "$source/README.md"
    same "$scratch/d88cut/usr/share/doc/d88cut/examples/sample.d88" "$sample"
    # The consumer the -dev package shows, built against that package alone.
    examples=$scratch/d88cut-dev/usr/share/doc/d88cut-dev/examples/consumer
    for file in CMakeLists.txt read_sector.cpp; do
      same "$examples/$file" "$source/examples/consumer/$file"
    done
    cmake -S "$examples" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$scratch/d88cut-dev/usr" >/dev/null
    cmake --build "$scratch/consumer" >/dev/null
    "$scratch/consumer/read_sector" "$sample" >/dev/null
    echo "unpacked and run on the sample: d88cut, d88list --plan, d88put, d88split, the -dev package's consumer; the sample there"
    ;;
  zip)
    (cd "$from" && rm -f ./*.zip && cpack -G ZIP >/dev/null 2>&1)
    zip=$(ls "$from"/d88cut-*-windows-x86_64.zip)
    echo "$(basename "$zip"): $(stat -c %s "$zip") bytes"
    unzip -q "$zip" -d "$scratch/root"
    top=$(ls -d "$scratch"/root/d88cut-*)
    same "$top/LICENSE" "$source/LICENSE"
    same "$top/sample.d88" "$sample"
    # The manual as UTF-8 text, d88cut's Japanese message as it is.
    for page in d88cut d88list d88put d88split; do
      [ -s "$top/manual/$page.txt" ] || { echo "missing: manual/$page.txt"; exit 1; }
      iconv -f UTF-8 -t UTF-8 "$top/manual/$page.txt" >/dev/null ||
        { echo "manual/$page.txt is not UTF-8"; exit 1; }
    done
    grep -q 'ファイルをオープンできません\.' "$top/manual/d88cut.txt" ||
      { echo "manual/d88cut.txt lost the Japanese message"; exit 1; }
    mkdir "$scratch/out"
    # The one lookup of Wine that the presets and CI use too.
    (cd "$scratch/out" && WINEDEBUG=-all WINEPREFIX="$from/wineprefix" \
      sh "$source/cmake/toolchains/wine.sh" "$top/d88cut.exe" "Z:$top/sample.d88" >/dev/null)
    expect_cut "$scratch/out"
    cat "$sample" "$sample" >"$scratch/out/pair.d88"
    (cd "$scratch/out" && WINEDEBUG=-all WINEPREFIX="$from/wineprefix" \
      sh "$source/cmake/toolchains/wine.sh" "$top/d88split.exe" pair.d88 >/dev/null)
    cmp -s "$sample" "$scratch/out/pair-0.d88" && cmp -s "$sample" "$scratch/out/pair-1.d88" ||
      { echo "d88split.exe did not give back the two disks"; exit 1; }
    echo "unzipped and run under Wine on its sample: d88cut.exe, d88split.exe; LICENSE and UTF-8 manual there"
    ;;
  web)
    (cd "$from" && rm -f ./*.zip && cpack -G ZIP >/dev/null 2>&1)
    zip=$(ls "$from"/d88cut-web-*.zip)
    echo "$(basename "$zip"): $(stat -c %s "$zip") bytes"
    unzip -q "$zip" -d "$scratch/root"
    top=$(ls -d "$scratch"/root/d88cut-web-*)
    # The page the browser tests ran, and what it is made of.
    same "$top/d88cut.html" "$from/web/d88cut.html"
    same "$top/LICENSE" "$source/LICENSE"
    same "$top/README.md" "$source/README.md"
    same "$top/sample.d88" "$sample"
    grep -q 'MIT' "$top/LICENSE.fflate" || { echo "LICENSE.fflate is not the zip library's"; exit 1; }
    for file in index.html page.js page.css words.js worker.js fflate.js d88web.js d88web.wasm; do
      same "$top/served/$file" "$from/web/$file"
    done
    # The module as the zip holds it cuts the sample as the native d88cut.
    mkdir "$scratch/out"
    (cd "$scratch/out" && node --no-experimental-fetch -e '
      const fs = require("fs");
      require(process.argv[1])({ wasmBinary: fs.readFileSync(process.argv[2]), print() {} }).then((m) => {
        m.FS.mkdir("/w"); m.FS.chdir("/w");
        m.FS.writeFile("sample.d88", fs.readFileSync(process.argv[3]));
        if (m.callMain(["d88cut", "0", "sample.d88"]) !== 0) process.exit(1);
        for (const name of m.FS.readdir("/w")) if (name !== "sample.d88" && name[0] !== ".") fs.writeFileSync(name, m.FS.readFile(name));
      });' "$top/served/d88web.js" "$top/served/d88web.wasm" "$sample")
    expect_cut "$scratch/out"
    echo "unzipped: d88cut.html as tested, the served page, the sample, the licences; its module cuts the sample as d88cut"
    ;;
  *)
    sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
