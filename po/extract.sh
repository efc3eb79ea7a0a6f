#!/bin/sh
# po/extract.sh OUT.pot: every text the programs and the page say, as
# xgettext finds it marked in the sources (Tr, TrPlural, TrLater and d88put's
# ProblemCounted in the C++, T in the page's JavaScript), as a template.
set -eu
out=$1
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
common="--from-code=UTF-8 --force-po --add-location=file --add-comments=TRANSLATORS: --package-name=d88cut
  --msgid-bugs-address=d88cut@example.org --keyword="
find tool -name '*.cpp' -o -name '*.h' | LC_ALL=C sort > "$tmp/cpp"
# shellcheck disable=SC2086
xgettext --language=C++ $common --keyword=Tr --keyword=TrLater --keyword=TrPlural:1,2 --keyword=ProblemCounted:3,4 \
  --files-from="$tmp/cpp" -o "$tmp/cpp.pot"
find web -name '*.js' ! -name 'make_pages.js' | LC_ALL=C sort > "$tmp/js"
# shellcheck disable=SC2086
xgettext --language=JavaScript $common --keyword=T --files-from="$tmp/js" -o "$tmp/js.pot"
msgcat --use-first "$tmp/cpp.pot" "$tmp/js.pot" -o "$out"
