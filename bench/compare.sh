#!/usr/bin/env bash
# d88cut against the floor: the same nine files from the same standard 2D
# image, each program in a fresh folder. Builds in Release first.
#
#   bench/compare.sh [RUNS]      RUNS: timed runs per program (default 201)
#
# Prints system calls (strace -c -f), instructions (callgrind: repeatable on a
# noisy machine), the median wall time, the peak resident memory, and the
# ratios d88cut / floor.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-201}
build=$here/build-release

missing=()
for tool in strace valgrind /usr/bin/time cmake; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench/compare.sh needs: ${missing[*]} (Debian: apt-get install strace valgrind time cmake)" >&2
  exit 1
fi

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DD88_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target d88cut floor make_sample >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
image=$work/standard.d88
"$build/make_sample" "$image" --in-order

# run PROGRAM: one run in a fresh folder, output discarded.
run() {
  rm -rf "$work/out" && mkdir "$work/out"
  (cd "$work/out" && "$@" "$image" >/dev/null)
}

syscalls() {
  rm -rf "$work/out" && mkdir "$work/out"
  (cd "$work/out" && strace -f -c -o "$work/strace" "$1" "$image" >/dev/null)
  # The total line is "% time, seconds, usecs/call, calls, [errors,] total".
  awk '$NF == "total" { print $4 }' "$work/strace"
}

instructions() {
  rm -rf "$work/out" && mkdir "$work/out"
  (cd "$work/out" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" "$image" \
    >/dev/null 2>"$work/callgrind")
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/callgrind"
}

median_us() {
  local times=()
  for ((i = 0; i < runs; i++)); do
    local start=$EPOCHREALTIME
    run "$1"
    local end=$EPOCHREALTIME
    times+=($(((${end/./} - ${start/./}))))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$((runs / 2 + 1))p"
}

peak_kib() {
  rm -rf "$work/out" && mkdir "$work/out"
  (cd "$work/out" && /usr/bin/time -f %M -o "$work/time" "$1" "$image" >/dev/null)
  tail -1 "$work/time"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

declare -A figures
for program in d88cut floor; do
  binary=$build/$program
  [ "$program" = floor ] && binary=$build/bench/floor
  figures[$program,calls]=$(syscalls "$binary")
  figures[$program,instr]=$(instructions "$binary")
  figures[$program,time]=$(median_us "$binary")
  figures[$program,peak]=$(peak_kib "$binary")
done

printf '%-28s %14s %14s %10s\n' "measure" "d88cut" "floor" "ratio"
for row in "calls:system calls (strace -c -f)" "instr:instructions (callgrind)" \
           "time:median wall time (us)" "peak:peak resident memory (KiB)"; do
  key=${row%%:*}
  label=${row#*:}
  a=${figures[d88cut,$key]}
  b=${figures[floor,$key]}
  printf '%-28s %14s %14s %10s\n' "${label%% (*}" "$a" "$b" "$(ratio "$a" "$b")"
done
echo "image: standard 2D, 40 cylinders x 2 heads x 16 sectors of 256 bytes, records in order;"
echo "wall time: median of $runs runs each, including the shell's fork and exec;"
echo "peak memory difference: $((figures[d88cut,peak] - figures[floor,peak])) KiB"
