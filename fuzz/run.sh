#!/usr/bin/env bash
# Runs the fuzz targets of a build made with -DD88_FUZZ=ON (clang):
#
#   fuzz/run.sh BUILD TARGET|all [libFuzzer options...]
#
#   fuzz/run.sh build-fuzz all -max_total_time=3600        a long hunt by hand
#   fuzz/run.sh build-fuzz reader_fuzzer -seed=1 -runs=250000   as CI runs it
#
# Each target starts from the seed corpus and a fresh working corpus in
# BUILD/fuzz/corpus/TARGET; an input that crashes is saved in
# BUILD/fuzz/crashes/TARGET/. Copy it into fuzz/regressions/TARGET/ once
# fixed, so every later test run replays it.
set -euo pipefail
if [ $# -lt 2 ]; then
  sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
build=$(cd "$1" && pwd)
which=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
targets=(reader_fuzzer ask_fuzzer cut_plan_fuzzer put_fuzzer list_fuzzer)
[ "$which" = all ] || targets=("$which")

for target in "${targets[@]}"; do
  program=$build/fuzz/$target
  if [ ! -x "$program" ]; then
    echo "$program is missing: configure with -DD88_FUZZ=ON and clang, then build" >&2
    exit 1
  fi
  corpus=$build/fuzz/corpus/$target
  crashes=$build/fuzz/crashes/$target
  rm -rf "$corpus"
  mkdir -p "$corpus" "$crashes"
  echo "== $target $*"
  # -close_fd_mask=1 keeps the cutter's progress lines out of the log.
  "$program" "$corpus" "$build/fuzz/seeds" "$here/regressions/$target" \
    -dict="$here/d88.dict" -max_len=65536 -timeout=10 -close_fd_mask=1 \
    -artifact_prefix="$crashes/" -print_final_stats=1 "$@" 2>&1 |
    grep -vE '^(#[0-9]+[[:space:]]+(NEW|REDUCE|pulse)|"|###### |d88put: |d88list: )' || { echo "$target failed" >&2; exit 1; }
done
