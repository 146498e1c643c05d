#!/bin/sh
# Measures the cleaning service on an X display with many windows, where its report-window
# closer searches every top-level window by title every 450 ms: CPU time over a stretch of
# seconds (60 unless given) from /proc/<pid>/stat, with a 450 s period and an empty watch
# list, on an Xvfb server of its own with WINDOWS (50 unless given) xlogo windows.
#   bench/closer_display.sh BUILD_DIR [SECONDS] [WINDOWS]
set -eu
build=$(cd "${1:?usage: closer_display.sh BUILD_DIR [SECONDS] [WINDOWS]}" && pwd)
seconds=${2:-60}
windows=${3:-50}
for program in Xvfb xlogo xwininfo; do
  command -v "$program" >/dev/null || { echo "$program is not installed (scripts/install-deps.sh)" >&2; exit 2; }
done

work=$(mktemp -d)
server=""
service=""
clients=""
stop() {
  # shellcheck disable=SC2086
  kill -9 $service $clients 2>/dev/null || true
  [ -z "$server" ] || { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true; }
  rm -rf "$work"
}
trap stop EXIT

. "$(dirname "$0")/service_device.sh"
start_xvfb "$work"

n=1
while [ "$n" -le "$windows" ]; do
  xlogo -title "Window $n" 2>/dev/null &
  clients="$clients $!"
  n=$((n + 1))
done
shown() { xwininfo -root -children | grep -c '"Window [0-9]*"' || true; }
for _ in $(seq 100); do [ "$(shown)" -ge "$windows" ] && break; sleep 0.1; done

device=$work/device
make_device "$build" "$device"

env -u VORLANE_DEVICE_ROOT "$device/Windows/Vorlane.exe" &
service=$!
sleep 2  # start-up, the first cycle and the closer's first look

cpu=$(cpu_over "$service" "$seconds")
rss=$(resident_kib "$service")
top=$(shown)

awk -v cpu="$cpu" -v s="$seconds" -v rss="$rss" -v w="$top" 'BEGIN {
  printf "service on a display with %d top-level windows over %d s: CPU %.3f s = %.4f %% of one core (limit 0.1 %%)\n", w, s, cpu, 100 * cpu / s
  printf "resident memory: %d KiB\n", rss
  exit !(100 * cpu / s < 0.1)
}'
