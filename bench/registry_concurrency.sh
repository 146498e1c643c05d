#!/bin/sh
# Many reg.exe writers and readers on one registry at once: WRITERS (16) loops of WRITES
# (10 000) `reg.exe add`, each writer a key of its own and each add a new value, while
# READERS (8) loops query the last value some writer reported done, until the writers end.
# Counts the adds that failed, the reads that did not find a reported value whole, and the
# reported values missing at the end (lost writes), checks the database file, and gives
# the run time.
#   bench/registry_concurrency.sh BUILD_DIR [WRITERS] [WRITES] [READERS]
# Exit status 1 when a write was lost or any add or read failed.
set -eu
build=$(cd "${1:?usage: registry_concurrency.sh BUILD_DIR [WRITERS] [WRITES] [READERS]}" && pwd)
writers=${2:-16}
writes=${3:-10000}
readers=${4:-8}
. "$(dirname "$0")/service_device.sh"

work=$(mktemp -d)
pids=""
stop() {
  for started in $pids; do kill "$started" 2>/dev/null || true; done
  for started in $pids; do wait "$started" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT TERM

device=$work/device
make_device "$build" "$device"
reg=$device/Windows/reg.exe

# writer W: the adds of writer W; the number of each one reported done goes to W's log.
writer() {
  i=1
  while [ "$i" -le "$writes" ]; do
    if "$reg" add "HKLM\\Bench\\W$1" /v "V$i" /d "$1-$i" /f >/dev/null 2>>"$work/errors"; then
      echo "$i" >>"$work/w$1.done"
    fi
    i=$((i + 1))
  done
}

# reader R: queries, in turn over the writers, the value a writer reported done last.
# A partly written line of the log names an earlier value, which is done as well.
reader() {
  reads=0
  w=$1
  while [ ! -e "$work/finished" ]; do
    w=$((w % writers + 1))
    last=$(tail -n 1 "$work/w$w.done" 2>/dev/null || true)
    [ -n "$last" ] || continue
    shown=$("$reg" query "HKLM\\Bench\\W$w" /v "V$last" 2>&1) || true
    case $shown in
      *"REG_SZ    $w-$last"*) ;;
      *) echo "read W$w V$last: $shown" >>"$work/errors" ;;
    esac
    reads=$((reads + 1))
  done
  echo "$reads" >"$work/r$1.reads"
}

start=$(date +%s%N)
writing=""
w=1
while [ "$w" -le "$writers" ]; do
  writer "$w" &
  writing="$writing $!"
  pids="$pids $!"
  w=$((w + 1))
done
r=1
while [ "$r" -le "$readers" ]; do
  reader "$r" &
  pids="$pids $!"
  r=$((r + 1))
done
for started in $writing; do wait "$started"; done
elapsed=$(($(date +%s%N) - start))
touch "$work/finished"
for started in $pids; do wait "$started" 2>/dev/null || true; done
pids=""

# Every value a writer was told was written, with its data whole.
lost=0
done_total=0
w=1
while [ "$w" -le "$writers" ]; do
  touch "$work/w$w.done"
  "$reg" query "HKLM\\Bench\\W$w" >"$work/held" 2>/dev/null || true
  counts=$(awk -v w="$w" 'FILENAME == ARGV[1] { held[$1] = $3; next }
    { n++; if (held["V" $1] != w "-" $1) missing++ } END { print n + 0, missing + 0 }' \
    "$work/held" "$work/w$w.done")
  done_total=$((done_total + ${counts% *}))
  lost=$((lost + ${counts#* }))
  w=$((w + 1))
done
failed_adds=$((writers * writes - done_total))
failed_reads=$(grep -c '^read ' "$work/errors" || true)
reads=$(cat "$work"/r*.reads | awk '{ n += $1 } END { print n + 0 }')
integrity=$(sqlite3 -readonly "$device/Windows/registry.db" 'PRAGMA integrity_check' 2>&1 || true)
[ ! -s "$work/errors" ] || { echo "first errors:" >&2; head -n 5 "$work/errors" >&2; }

awk -v wr="$writers" -v n="$writes" -v rd="$readers" -v ns="$elapsed" -v ok="$done_total" \
  -v fa="$failed_adds" -v reads="$reads" -v fr="$failed_reads" -v lost="$lost" -v integrity="$integrity" 'BEGIN {
  s = ns / 1e9
  printf "%d writers x %d reg.exe add, %d readers querying, on one registry\n", wr, n, rd
  printf "run time:          %.1f s (%.0f adds/s, %.0f reads/s)\n", s, ok / s, reads / s
  printf "adds reported done: %d, failed: %d\n", ok, fa
  printf "reads:             %d, failed: %d\n", reads, fr
  printf "lost writes:       %d\n", lost
  printf "integrity_check:   %s\n", integrity
  exit !(lost == 0 && fa == 0 && fr == 0 && integrity == "ok")
}'
