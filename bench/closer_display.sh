#!/bin/sh
# Measures the cleaning service on an X display with many windows, where its report-window
# closer waits for the display to tell of a window that may carry the report's title: CPU
# time and wakes (times a thread of it was put on a CPU) over a stretch of seconds (60 unless
# given) from /proc/<pid>, with a 450 s period and an empty watch list, on an Xvfb server of
# its own with WINDOWS (50 unless given) xlogo windows. bench/closer_wakes.sh sets it beside
# earlyoom and the closer that looked every 450 ms.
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

env -u VORLANE_DEVICE_ROOT "$device/Windows/Vorlane.exe" 2>/dev/null &
service=$!
sleep 2  # start-up, the first cycle and the closer's first look

# slices PID: how many times the process's threads were put on a CPU so far.
slices() {
  cat "/proc/$1/task/"*/schedstat 2>/dev/null | awk '{ n += $3 } END { printf "%.0f\n", n }'
}

woken=$(slices "$service")
cpu=$(cpu_over "$service" "$seconds")
woken=$(($(slices "$service") - woken))
rss=$(resident_kib "$service")
top=$(shown)

awk -v cpu="$cpu" -v s="$seconds" -v rss="$rss" -v w="$top" -v woken="$woken" 'BEGIN {
  printf "service on a display with %d top-level windows over %d s: CPU %.3f s = %.4f %% of one core (limit 0.1 %%)\n", w, s, cpu, 100 * cpu / s
  printf "wakes: %.1f per minute\n", woken * 60 / s
  printf "resident memory: %d KiB\n", rss
  exit !(100 * cpu / s < 0.1)
}'
