#!/bin/sh
# Runs the examples of the README and the manual pages as they stand and
# compares what they print with what the documents show.
#   check_doc_examples.sh SOURCE_DIR BUILD_DIR
#
# An example is a block whose first line is a command after "$ ": in the
# README an indented block, in a manual page an .nf/.fi block. Each command
# is followed by the lines it prints (standard output and standard error);
# in a manual page a line indented by eight spaces continues the one before
# it. The blocks of a document run in order, in one scratch folder of its
# own, with the programs of BUILD_DIR first on PATH, so one example may use
# what an earlier one made. The README is read from a fresh clone's top, so
# its folder holds build/sample.d88 and build/damaged.d88; a manual page is
# read anywhere, and its folder holds sample.d88 and damaged.d88.
set -eu
# What the programs say is compared with English: no language is asked for.
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8
source=$1
build=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Writes the examples of document $1 as a script ($2) and what it should
# print ($3); every command's output ends with a line "@@@".
extract() {
  case "$1" in
  *.md)
    awk -v script="$2" -v expected="$3" '
      function end() { if (open) print "@@@" > expected; open = 0 }
      /^    \$ / && !inblock { inblock = 1 }
      !/^    / { end(); inblock = 0 }
      inblock && /^    \$ / {
        end()
        print "{ " substr($0, 7) "\n} 2>&1; s=$?; echo @@@; (exit $s)" > script
        open = 1
        next
      }
      inblock { print substr($0, 5) > expected }
      END { end() }' "$1"
    ;;
  *)
    awk -v script="$2" -v expected="$3" '
      function unescape(text) { gsub(/\\-/, "-", text); gsub(/\\e/, "\\", text); return text }
      function flush() { if (line != "") print line > expected; line = "" }
      function end() { flush(); if (open) print "@@@" > expected; open = 0 }
      /^\.nf/ { nf = 1; first = 1; next }
      /^\.fi/ { end(); nf = 0; inblock = 0; next }
      nf && first { first = 0; inblock = /^\$ / }
      inblock && /^\$ / {
        end()
        print "{ " unescape(substr($0, 3)) "\n} 2>&1; s=$?; echo @@@; (exit $s)" > script
        open = 1
        next
      }
      inblock && /^        / { sub(/^ +/, ""); line = line " " unescape($0); next }
      inblock { flush(); line = unescape($0) }
      END { end() }' "$1"
    ;;
  esac
}

failed=0
checked=0
for document in "$source/README.md" "$source"/man/*.1; do
  name=$(basename "$document")
  extract "$document" "$scratch/$name.sh" "$scratch/$name.expected"
  [ -s "$scratch/$name.sh" ] || continue
  folder=$scratch/$name.run
  case "$name" in
  *.md) images=$folder/build ;;
  *) images=$folder ;;
  esac
  mkdir -p "$images"
  cp "$build/sample.d88" "$build/damaged.d88" "$images/"
  (cd "$folder" && PATH="$build:$PATH" sh "$scratch/$name.sh") >"$scratch/$name.actual" || true
  if ! diff -u "$scratch/$name.expected" "$scratch/$name.actual"; then
    echo "$name: its examples print otherwise than it shows (- shown, + printed)"
    failed=1
  fi
  checked=$((checked + $(grep -c '^@@@$' "$scratch/$name.expected")))
done
[ "$checked" -gt 0 ] || { echo "no examples found"; exit 1; }
[ "$failed" = 0 ] || exit 1
echo "$checked example commands run, each printing what its document shows"
