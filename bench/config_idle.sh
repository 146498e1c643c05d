#!/bin/sh
# Measures idle configuration programs, each open on its Settings page on an Xvfb server of
# its own (the tick finds its dialog by title, so two dialogs must not share a display),
# one while its device's service does not run and one while it runs (the tick's service
# test then finds it), beside what a user would run instead: a plain Qt window
# that does nothing (bench/minimal_qt_window), and earlyoom when it is installed
# (`apt-get install earlyoom`, run as a dry run). Every program is started afresh for each
# of RUNS runs (3 unless given) and measured over the same stretch of SECONDS (60 unless
# given): CPU time of all its threads (the tick among them) from schedstat, and resident
# memory. Minimum and median over the runs are printed. With OTHER_BUILD, the configuration
# program of that build (an earlier version, say) is measured beside this one's.
#   bench/config_idle.sh BUILD_DIR [SECONDS] [RUNS] [OTHER_BUILD]
set -eu
usage="usage: config_idle.sh BUILD_DIR [SECONDS] [RUNS] [OTHER_BUILD]"
build=$(cd "${1:?$usage}" && pwd)
seconds=${2:-60}
runs=${3:-3}
other=${4:+$(cd "$4" && pwd)}
for program in Xvfb xwininfo; do
  command -v "$program" >/dev/null || { echo "$program is not installed (scripts/install-deps.sh)" >&2; exit 2; }
done
[ -x "$build/Windows/VorlaneCfg.exe" ] || { echo "$build/Windows/VorlaneCfg.exe is not built (Qt 6)" >&2; exit 2; }
plain=$build/bench/minimal_qt_window
[ -x "$plain" ] || { echo "$plain is not built (-DVORLANE_BENCHMARKS=ON)" >&2; exit 2; }

work=$(mktemp -d)
pids=""
servers=""
stop_programs() {
  for started in $pids; do kill -9 "$started" 2>/dev/null || true; done
  for started in $pids; do wait "$started" 2>/dev/null || true; done
  pids=""
}
stop() {
  stop_programs
  for started in $servers; do kill "$started" 2>/dev/null || true; done
  for started in $servers; do wait "$started" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT TERM

. "$(dirname "$0")/service_device.sh"

# display NAME: a display of its own for the program NAME, whose number goes to
# $work/NAME.display.
display() {
  Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$work/$1.display" >/dev/null 2>&1 &
  servers="$servers $!"
  for _ in $(seq 100); do grep -q . "$work/$1.display" 2>/dev/null && break; sleep 0.1; done
  grep -q . "$work/$1.display" || { echo "Xvfb did not start" >&2; exit 1; }
}

# window_on NAME TITLE: waits until a window TITLE is on the display of NAME.
window_on() {
  for _ in $(seq 100); do
    DISPLAY=:$(head -n 1 "$work/$1.display") xwininfo -root -children | grep -q "\"$2\"" && return 0
    sleep 0.1
  done
  echo "no window \"$2\" for $1" >&2
  exit 1
}

# config NAME BUILD [service]: a device with BUILD's programs and BUILD's configuration
# program on it; with "service", the device's service runs (without a display) before the
# dialog starts.
config() {
  make_device "$2" "$work/$1"
  cp "$2/Windows/VorlaneCfg.exe" "$2/Windows/libvorlane_qtbox.so" "$work/$1/Windows/"
  if [ "${3:-}" = service ]; then
    start_service "$work/$1" 2>/dev/null
    pids="$pids $!"
  fi
  DISPLAY=:$(head -n 1 "$work/$1.display") env -u VORLANE_DEVICE_ROOT "$work/$1/Windows/VorlaneCfg.exe" \
    2>"$work/$1.errors" &
  pids="$pids $!"
  echo "$1|$!" >>"$work/measured"
  window_on "$1" "Vorlane Config"
}

names="configuration config+service"
[ -z "$other" ] || names="$names other-build other+service"
names="$names plain-qt"
for name in $names; do display "$name"; done
: >"$work/results"
run=1
while [ "$run" -le "$runs" ]; do
  : >"$work/measured"
  rm -rf "$work/configuration" "$work/config+service" "$work/other-build" "$work/other+service"
  config configuration "$build"
  config config+service "$build" service
  if [ -n "$other" ]; then
    config other-build "$other"
    config other+service "$other" service
  fi
  DISPLAY=:$(head -n 1 "$work/plain-qt.display") "$plain" &
  pids="$pids $!"
  echo "plain-qt|$!" >>"$work/measured"
  window_on plain-qt "Minimal Qt window"
  if command -v earlyoom >/dev/null; then
    start_earlyoom
    pids="$pids $!"
    echo "earlyoom|$!" >>"$work/measured"
  fi
  sleep 2  # start-up and the first ticks
  while IFS='|' read -r name pid; do echo "$name|$pid|$(cpu_ns "$pid")"; done <"$work/measured" >"$work/start"
  sleep "$seconds"
  while IFS='|' read -r name pid before; do
    echo "$name|$(($(cpu_ns "$pid") - before))|$(resident_kib "$pid")"
  done <"$work/start" >>"$work/results"
  stop_programs
  run=$((run + 1))
done

echo "over $seconds s, $runs runs, $(ls /proc | grep -c '^[0-9]') processes on the machine"
printf "%-16s %14s %14s %12s %12s\n" "" "CPU ms min" "CPU ms median" "% core med" "RSS KiB med"
for name in $names earlyoom; do
  grep -q "^$name|" "$work/results" || continue
  cpu=$(grep "^$name|" "$work/results" | cut -d'|' -f2 | sort -n)
  rss=$(grep "^$name|" "$work/results" | cut -d'|' -f3 | sort -n)
  echo "$cpu" | awk -v name="$name" -v s="$seconds" -v rss="$(echo "$rss" | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }')" '
    { c[NR] = $1 / 1e6 }
    END { m = c[int((NR + 1) / 2)]; printf "%-16s %14.1f %14.1f %12.4f %12d\n", name, c[1], m, m / 10 / s, rss }'
done
