#!/bin/sh
# po/update.sh: brings po/d88cut.pot and po/ja.po up to date with the
# sources, for a translator to fill in what is new (msgmerge marks changed
# texts fuzzy; the build takes no fuzzy or empty translation).
set -eu
cd "$(dirname "$0")"
./extract.sh "$PWD/d88cut.pot"
msgmerge --quiet --update --backup=none --no-wrap ja.po d88cut.pot
