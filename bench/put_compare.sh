#!/usr/bin/env bash
# d88put against copying the same file with cp and putting it on the disk
# with sync: the image of the sample's 2D disk followed by 63 2HD images
# (about 80 MB), one changed block put back each run. Builds in Release first.
#
#   bench/put_compare.sh [RUNS]      RUNS: timed runs of each (default 11)
#
# Prints the median wall time of each, their ratio, and how many bytes
# d88put read and wrote (strace), against the image's size.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-11}
build=$here/build-release

for tool in strace cmake cp sync; do
  command -v "$tool" >/dev/null || { echo "bench/put_compare.sh needs $tool" >&2; exit 1; }
done

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DD88_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target d88cut d88put make_put_image >/dev/null
work=$(mktemp -d "$here/build-release/put-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
image=$work/image.d88
"$build/bench/make_put_image" "$image"
size=$(stat -c %s "$image")
mkdir "$work/files"
(cd "$work/files" && "$build/d88cut" "$image" >/dev/null)

# change: flips MUS00's first byte, so that every put changes the image.
change() {
  printf "\\x$(printf %02x $(( $(od -An -tu1 -N1 "$work/files/MUS00") ^ 1 )))" |
    dd of="$work/files/MUS00" bs=1 count=1 conv=notrunc status=none
}
now_us() { local t=$EPOCHREALTIME; echo "${t/./}"; }

put_times=()
copy_times=()
for ((i = 0; i < runs; i++)); do
  change
  start=$(now_us)
  (cd "$work/files" && "$build/d88put" "$image" MUS00 >/dev/null)
  end=$(now_us)
  put_times+=($((end - start)))
  rm -f "$work/copy.d88"
  start=$(now_us)
  cp "$image" "$work/copy.d88" && sync
  end=$(now_us)
  copy_times+=($((end - start)))
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$(($# / 2 + 1))p"; }
put=$(median "${put_times[@]}")
copy=$(median "${copy_times[@]}")

# The bytes d88put moved, from the return values of its reads and writes.
change
(cd "$work/files" && strace -f -qq -o "$work/trace" -e trace=read,write "$build/d88put" "$image" MUS00 >/dev/null)
read_bytes=$(awk '/^[0-9]+ +read\(/ && $NF >= 0 { n += $NF } END { print n + 0 }' "$work/trace")
written_bytes=$(awk '/^[0-9]+ +write\([^1]/ && $NF >= 0 { n += $NF } END { print n + 0 }' "$work/trace")

printf '%-34s %12s\n' "image size (bytes)" "$size"
printf '%-34s %12s\n' "d88put median wall time (us)" "$put"
printf '%-34s %12s\n' "cp + sync median wall time (us)" "$copy"
printf '%-34s %12s\n' "ratio d88put / (cp + sync)" "$(awk -v a="$put" -v b="$copy" 'BEGIN { printf "%.3f", a / b }')"
printf '%-34s %12s\n' "bytes d88put read" "$read_bytes"
printf '%-34s %12s\n' "bytes d88put wrote (not stdout)" "$written_bytes"
echo "runs: $runs of each, alternating, in $work's file system"
