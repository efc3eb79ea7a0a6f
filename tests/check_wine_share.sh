#!/bin/sh
# d88put.exe under Wine, stopped by strace at its last read of the image (in
# the copy, after every check of the image and before the replace), while
# another Windows program of the same prefix works on the image:
# - cmd appends to it: the run's share mode keeps that writer out, and the
#   run then replaces the image;
# - a second d88put puts another file: it cannot replace an image the first
#   holds open and says so, the first then replaces it, and the second, run
#   again, puts its file into the first one's image: no update is lost.
# A Linux process would not do: Wine's share modes are Wine's own.
#
# Usage: check_wine_share.sh WINE_SH D88PUT_EXE SAMPLE_D88 WORK_FOLDER, with
# WINEPREFIX set. Exit 77 (skipped) without strace.
set -u
wine=$1 put=$2 sample=$3 work=$4
strace=$(command -v strace) || {
  echo "needs strace"
  exit 77
}

fail() {
  echo "FAIL: $*"
  exit 1
}

rm -rf "$work" && mkdir -p "$work" && cd "$work" || fail "cannot make $work"
image=$PWD/disk.d88
cp "$sample" before.d88 && cp before.d88 "$image" || fail "cannot copy $sample"
# Bytes unlike the sample's.
head -c 16128 /dev/zero | tr '\0' '\134' >PROG
head -c 4096 /dev/zero | tr '\0' '\072' >DRIVER

# A run traced through: how many reads the image gets, and what it becomes;
# then what putting DRIVER too makes of it.
"$strace" -qq -o count.log -P "$image" -e trace=read sh "$wine" "$put" disk.d88 PROG >/dev/null ||
  fail "the traced run failed"
reads=$(grep -c '^read(' count.log)
[ "$reads" -gt 0 ] || fail "the trace shows no read of the image"
cp "$image" after.d88
sh "$wine" "$put" disk.d88 DRIVER >/dev/null || fail "the run putting DRIVER failed"
cp "$image" both.d88
cmp -s before.d88 after.d88 && fail "the traced run did not put PROG"
cmp -s after.d88 both.d88 && fail "the run did not put DRIVER"

# Starts the run putting PROG into the sample, stopped at its last read of
# the image; sets `tracer` and `run`. Waits for a state, not a time: the
# stop in strace's log.
stop_run() {
  cp before.d88 "$image"
  rm -f stop.log
  "$strace" -qq -o stop.log -P "$image" -e trace=read -e inject=read:signal=STOP:when="$reads" \
    sh "$wine" "$put" disk.d88 PROG >put.out 2>put.err &
  tracer=$!
  tries=0
  until grep -q 'stopped by SIGSTOP' stop.log 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -lt 2000 ] || {
      kill "$tracer"
      fail "the run never stopped"
    }
    sleep 0.01
  done
  # The run is strace's child (the same process through every exec).
  run=
  for stat in /proc/[0-9]*/stat; do
    fields=$(sed 's/.*) //' "$stat" 2>/dev/null) || continue
    set -- $fields
    [ "${2:-}" = "$tracer" ] && run=${stat#/proc/} && run=${run%/stat}
  done
  [ -n "$run" ] || fail "the stopped run is not found"
}

# Lets the stopped run go on and waits for it; sets `status`. A SIGCONT sent
# before the stop takes hold is lost: it is sent until the run ends.
go_on() {
  tries=0
  while kill -CONT "$run" 2>/dev/null && [ "$tries" -lt 2000 ]; do
    tries=$((tries + 1))
    sleep 0.01
  done
  wait "$tracer"
  status=$?
}

stop_run
# Wine's cmd says "Sharing violation." and exits 0 all the same: what
# counts is the image.
sh "$wine" cmd /c "echo HELD>>disk.d88" >cmd.out 2>&1
go_on
[ "$status" -eq 0 ] || fail "the run failed ($status): $(cat put.err)"
cmp -s "$image" after.d88 ||
  fail "the image is not the new one: the writer got in ($(cat cmd.out); $(cat put.err))"
echo "a writer was kept out: $(cat cmd.out)"

stop_run
sh "$wine" "$put" disk.d88 DRIVER >second.out 2>second.err
second=$?
go_on
[ "$second" -eq 1 ] || fail "the second run ended with $second: $(cat second.err)"
grep -q "^d88put: disk.d88 is open in another program; close it there first" second.err ||
  fail "the second run said: $(cat second.err)"
[ -z "$(ls -A | grep '^\.disk\.d88\.d88put-')" ] || fail "a temporary file was left"
[ "$status" -eq 0 ] || fail "the first run failed ($status): $(cat put.err)"
cmp -s "$image" after.d88 || fail "the image is not the first run's"
sh "$wine" "$put" disk.d88 DRIVER >/dev/null || fail "the second run, again, failed"
cmp -s "$image" both.d88 || fail "the image does not hold both files"
echo "a second run was refused at the replace: $(cat second.err)"
