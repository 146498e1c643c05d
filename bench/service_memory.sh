#!/bin/sh
# The service's memory over an hour of watcher passes, beside earlyoom's: resident and
# proportional memory (/proc/PID/smaps_rollup) just after the first pass and after 360
# passes, with 50 watch-list entries (of programs that do not run), a 450 s period and no
# display, on a process table filled to PROCESSES (1200 unless given) with idle processes
# of a name of their own. The service's monotonic clock runs FACTOR (20 unless given) times
# as fast (bench/fast_clock.cpp): every sleep of its three threads shrinks alike, so it
# makes the same 360 passes, 8 000 closer looks and 8 cleaning cycles as in an hour, in an
# hour / FACTOR. earlyoom runs as service_vs_earlyoom.sh starts it, on the real clock.
#   bench/service_memory.sh BUILD_DIR [FACTOR] [PROCESSES]
# Exit status 1 when the service misses a target: at most 2 MiB resident, and no growth.
set -eu
usage="usage: service_memory.sh BUILD_DIR [FACTOR] [PROCESSES]"
build=$(cd "${1:?$usage}" && pwd)
factor=${2:-20}
processes=${3:-1200}
here=$(dirname "$0")
. "$here/service_device.sh"
. "$here/table_fillers.sh"

begin_run

fillers_in "$work"
fill_to "$processes"
make_device "$build" "$work/device"
fill_watch_list "$work/device" 50
env -u DISPLAY -u VORLANE_DEVICE_ROOT LD_PRELOAD="$build/bench/libfast_clock.so" VORLANE_CLOCK_FACTOR="$factor" \
  "$work/device/Windows/Vorlane.exe" &
service=$!
pids="$service"
start_earlyoom
earlyoom=$!
pids="$pids $earlyoom"

# at SECONDS: sleeps until SECONDS of the service's clock have passed since its start.
begun=$(date +%s%N)
at() {
  wait_ns=$(($1 * 1000000000 / factor - ($(date +%s%N) - begun)))
  [ "$wait_ns" -le 0 ] || sleep "$(awk -v n="$wait_ns" 'BEGIN { printf "%.3f", n / 1e9 }')"
}

at 15  # the first pass comes at 10 s, the second at 20 s
first="$(memory_kib "$service") $(memory_kib "$earlyoom") $(memory_kinds "$service")"
at 3605  # after the 360th pass
last="$(memory_kib "$service") $(memory_kib "$earlyoom") $(memory_kinds "$service")"
table=$(table_size)
echo "$first $last" | awk -v table="$table" -v f="$factor" '{
  printf "%d processes in the table, 50 entries; the service clock %d x as fast\n", table, f
  printf "%-30s %8s %8s %8s %8s %8s %8s %8s\n", "", "RSS KiB", "PSS KiB", "RSS/oom", "PSS/oom", "heap", "anon", "files"
  printf "%-30s %8d %8d %8.2f %8.2f %8d %8d %8d\n", "service after the first pass", $1, $2, $1 / $3, $2 / $4, $5, $6, $7
  printf "%-30s %8d %8d %8.2f %8.2f %8d %8d %8d\n", "service after 360 passes", $8, $9, $8 / $10, $9 / $11, $12, $13, $14
  printf "%-30s %8d %8d\n", "earlyoom then", $10, $11
  printf "growth over the hour: RSS %+d KiB, PSS %+d KiB\n", $8 - $1, $9 - $2
  missed = $8 > 2048 || $8 > $1 || $9 > $2
  printf "targets: RSS <= 2048 KiB and no growth: %s\n", missed ? "missed" : "met"
  exit missed
}'
