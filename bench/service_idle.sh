#!/bin/sh
# Measures an idle cleaning service: CPU time over a stretch of seconds (60 unless given)
# from /proc/<pid>/stat, and its resident memory, with a 450 s period, the closer and
# the watcher running and five watch-list entries.
#   bench/service_idle.sh BUILD_DIR [SECONDS]
set -eu
build=$(cd "${1:?usage: service_idle.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-60}
device=$(mktemp -d)
trap 'kill -9 "$pid" 2>/dev/null || true; rm -rf "$device"' EXIT
mkdir -p "$device/Windows"
cp "$build/Windows/Vorlane.exe" "$build/Windows/Hibernate.exe" "$build/Windows/reg.exe" "$device/Windows/"
cp "$build/Windows/Drowsel.exe" "$device/Windows/" 2>/dev/null || true

reg() { VORLANE_DEVICE_ROOT=$device "$device/Windows/reg.exe" "$@" >/dev/null; }
key='HKLM\SOFTWARE\Apps\Vorlane'
reg add "$key\\Settings" /v Time /d 450 /f
reg add "$key\\Exept" /v Index /d 0 /f
reg add "$key\\ExeptBack" /v Index /d 5 /f
for n in 1 2 3 4 5; do reg add "$key\\ExeptBack" /v "$n" /d "absent$n.exe" /f; done

env -u DISPLAY -u VORLANE_DEVICE_ROOT "$device/Windows/Vorlane.exe" &
pid=$!
sleep 2  # start-up and the first cycle

ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep "$seconds"
after=$(ticks)
rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status")
threads=$(awk '/^Threads/ { print $2 }' "/proc/$pid/status")

awk -v t="$((after - before))" -v hz="$hz" -v s="$seconds" -v rss="$rss" -v th="$threads" 'BEGIN {
  cpu = t / hz
  printf "idle service over %d s: CPU %.3f s = %.4f %% of one core (limit 0.1 %%)\n", s, cpu, 100 * cpu / s
  printf "resident memory: %d KiB (limit 4096 KiB), threads: %d\n", rss, th
  exit !(100 * cpu / s < 0.1 && rss < 4096)
}'
