#!/usr/bin/env bash
# The programs on a crafted image whose every cut track points at one long
# run of empty records, the sectors asked at its end (bench/make_walk_image):
# each program's time on a 40 MB file against reading the file with cat, and
# optionally its time on a 2 GiB file against its time on the 40 MB one.
# Builds in Release first.
#
#   bench/walk_compare.sh [RUNS] [big]
#
# RUNS: timed runs of each on the 40 MB file (default 5). With `big`, each
# program also runs once on a 2,047 MB file (it needs that much free space in
# build-release; the script checks first).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
big=${2:-}
build=$here/build-release

for tool in cmake cat; do
  command -v "$tool" >/dev/null || { echo "bench/walk_compare.sh needs $tool" >&2; exit 1; }
done

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DD88_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target d88cut d88list d88put make_walk_image >/dev/null
work=$(mktemp -d "$build/walk-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

now_us() { local t=$EPOCHREALTIME; echo "${t/./}"; }
median() { printf '%s\n' "$@" | sort -n | sed -n "$(($# / 2 + 1))p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# The programs measured, each run in $work/files, where d88cut writes the
# nine files d88put -n puts back.
names=("cat FILE > /dev/null" "d88cut FILE" "d88list --plan FILE" "d88list --json --plan FILE"
  "d88put -n FILE")
run() { # run INDEX FILE
  case $1 in
    0) cat "$2" >/dev/null ;;
    1) (cd "$work/files" && "$build/d88cut" "$2" >/dev/null) ;;
    2) "$build/d88list" --plan "$2" >/dev/null ;;
    3) "$build/d88list" --json --plan "$2" >/dev/null ;;
    4) (cd "$work/files" && "$build/d88put" -n "$2" >/dev/null) ;;
  esac
}
# time_us INDEX FILE: one run's wall time. A program's status is not asked:
# d88list says 1 of a file with damaged cuts.
time_us() {
  local start end
  start=$(now_us)
  run "$1" "$2" || true
  end=$(now_us)
  echo $((end - start))
}

mkdir "$work/files"
small=$work/walk40.d88
"$build/bench/make_walk_image" "$small" 40
run 1 "$small"
ls "$work/files" | grep -q MUS05 || { echo "d88cut wrote no MUS05 from the crafted file" >&2; exit 1; }
run 0 "$small"

declare -a medians
for index in 0 1 2 3 4; do
  times=()
  for ((i = 0; i < runs; i++)); do times+=($(time_us "$index" "$small")); done
  medians[index]=$(median "${times[@]}")
done
printf '%-30s %12s %10s\n' "on $(stat -c %s "$small") bytes" "median (us)" "/ cat"
for index in 0 1 2 3 4; do
  printf '%-30s %12s %10s\n' "${names[index]}" "${medians[index]}" \
    "$(ratio "${medians[index]}" "${medians[0]}")"
done
echo "runs: $runs of each"

[ "$big" = big ] || exit 0
free_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "$free_kb" -lt $((2047 * 1024 + 512 * 1024)) ]; then
  echo "the 2,047 MB file needs 2.5 GB free in $work; $((free_kb / 1024)) MB are" >&2
  exit 1
fi
large=$work/walk2047.d88
"$build/bench/make_walk_image" "$large" 2047
run 0 "$large"
printf '%-30s %12s %12s %10s\n' "on $(stat -c %s "$large") bytes" "once (us)" "40 MB (us)" "/ 40 MB"
for index in 0 1 2 3 4; do
  took=$(time_us "$index" "$large")
  printf '%-30s %12s %12s %10s\n' "${names[index]}" "$took" "${medians[index]}" \
    "$(ratio "$took" "${medians[index]}")"
done
