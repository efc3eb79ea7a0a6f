#!/bin/sh
# Every text the programs and the page say has its Japanese in po/ja.po, and
# the catalogue holds nothing they no longer say.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$root/po/extract.sh" "$tmp/d88cut.pot" 2> "$tmp/extract.log" || { cat "$tmp/extract.log"; exit 1; }
# An empty or fuzzy translation counts as missing.
msgcmp "$root/po/ja.po" "$tmp/d88cut.pot"
msgcmp --use-untranslated --use-fuzzy "$tmp/d88cut.pot" "$root/po/ja.po"
if grep -q '^#~' "$root/po/ja.po"; then
  echo "po/ja.po keeps obsolete entries: run po/update.sh and remove them" >&2
  exit 1
fi
