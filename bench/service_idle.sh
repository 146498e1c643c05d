#!/bin/sh
# Measures an idle cleaning service: CPU time over a stretch of seconds (60 unless given)
# from /proc/<pid>/stat, and its resident memory, with a 450 s period, the closer and
# the watcher running and five watch-list entries.
#   bench/service_idle.sh BUILD_DIR [SECONDS]
set -eu
build=$(cd "${1:?usage: service_idle.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-60}
. "$(dirname "$0")/service_device.sh"
device=$(mktemp -d)
trap 'kill -9 "$pid" 2>/dev/null || true; rm -rf "$device"' EXIT
make_device "$build" "$device"
fill_watch_list "$device" 5

start_service "$device"
pid=$!
sleep 2  # start-up and the first cycle

cpu=$(cpu_over "$pid" "$seconds")
rss=$(resident_kib "$pid")
threads=$(awk '/^Threads/ { print $2 }' "/proc/$pid/status")

awk -v cpu="$cpu" -v s="$seconds" -v rss="$rss" -v th="$threads" 'BEGIN {
  printf "idle service over %d s: CPU %.3f s = %.4f %% of one core (limit 0.1 %%)\n", s, cpu, 100 * cpu / s
  printf "resident memory: %d KiB (limit 4096 KiB), threads: %d\n", rss, th
  exit !(100 * cpu / s < 0.1 && rss < 4096)
}'
