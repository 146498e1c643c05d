#!/bin/sh
# The report-window closer at rest and at work. In each run, all over the same stretch of
# seconds (120 unless given): the idle service (450 s period, empty lists) without a display
# and on an Xvfb display of its own with 50 xlogo windows, beside earlyoom as Debian starts it
# (`-r 3600 --dryrun`, as an unprivileged user) and, given OLD_BUILD_DIR, beside the same
# two services of that build (a closer that looks every 450 ms). CPU time and wakes are
# summed over each process's threads from /proc/PID/task/*/schedstat (time on a CPU, and
# the number of times a thread was put on one). Then the time from a report window's mapping
# to its end: on each display, 20 windows of a program that closes when asked, as the squeeze
# tool's box does; without a display, 20 windows of the closer's own process
# (bench/closer_latency own), beside a look every 450 ms. RUNS runs (3 unless given), then
# the min and median of each figure over the runs.
#   bench/closer_wakes.sh BUILD_DIR [OLD_BUILD_DIR] [SECONDS] [RUNS]
# Exit status 1 when the service misses a target in the median: CPU and wakes per minute at
# most 0.2 x earlyoom's, with and without a display; every report window gone within 50 ms.
set -eu
usage="usage: closer_wakes.sh BUILD_DIR [OLD_BUILD_DIR] [SECONDS] [RUNS]"
build=$(cd "${1:?$usage}" && pwd)
old=""
[ -z "${2:-}" ] || old=$(cd "$2" && pwd)
seconds=${3:-120}
runs=${4:-3}
windows=50
here=$(dirname "$0")
. "$here/service_device.sh"
for program in Xvfb xlogo earlyoom; do
  command -v "$program" >/dev/null || { echo "$program is not installed (apt-get install xvfb x11-apps earlyoom)" >&2; exit 2; }
done

work=$(mktemp -d)
pids=""
servers=""
stop_run() {
  for started in $pids; do kill -9 "$started" 2>/dev/null || true; done
  for started in $pids; do wait "$started" 2>/dev/null || true; done
  for started in $servers; do kill "$started" 2>/dev/null || true; wait "$started" 2>/dev/null || true; done
  pids=""
  servers=""
}
stop() {
  stop_run
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT TERM

# slices PID: how many times the process's threads were put on a CPU so far.
slices() {
  cat "/proc/$1/task/"*/schedstat 2>/dev/null | awk '{ n += $3 } END { printf "%.0f\n", n }'
}

# display_with_windows NAME: an Xvfb server with its windows; prints its DISPLAY.
display_with_windows() {
  mkdir -p "$work/$1"
  start_xvfb "$work/$1"
  servers="$servers $server"
  n=1
  while [ "$n" -le "$windows" ]; do
    xlogo -title "Window $n" 2>/dev/null &
    pids="$pids $!"
    n=$((n + 1))
  done
}

# measured NAME PID: notes a process to measure.
measured() { echo "$1|$2" >>"$work/measured"; }

# service NAME BUILD [DISPLAY]: the build's service on a fresh device.
service() {
  make_device "$2" "$work/$1"
  if [ -n "${3:-}" ]; then
    env -u VORLANE_DEVICE_ROOT DISPLAY="$3" "$work/$1/Windows/Vorlane.exe" 2>/dev/null &
  else
    env -u DISPLAY -u VORLANE_DEVICE_ROOT "$work/$1/Windows/Vorlane.exe" 2>/dev/null &
  fi
  pids="$pids $!"
  measured "$1" "$!"
}

# latency NAME COMMAND...: the command's "min MS median MS" and its largest latency.
latency() {
  name=$1
  shift
  "$@" >"$work/latency" 2>/dev/null || { echo "$name|latency|-|-|-" >>"$work/figures"; return; }
  awk -v name="$name" '/^min/ { min = $2; median = $4; next } { if ($1 > max) max = $1 }
    END { printf "%s|latency|%s|%s|%.2f\n", name, min, median, max }' "$work/latency" >>"$work/figures"
}

one_run() {
  rm -f "$work/measured"
  rm -rf "$work/new" "$work/new-display" "$work/old" "$work/old-display"
  display_with_windows x-new
  new_display=$DISPLAY
  service new "$build"
  service new-display "$build" "$new_display"
  if [ -n "$old" ]; then
    display_with_windows x-old
    old_display=$DISPLAY
    service old "$old"
    service old-display "$old" "$old_display"
  fi
  start_earlyoom
  pids="$pids $!"
  measured earlyoom "$!"
  sleep 3  # start-up, the first cycles, every window shown

  while IFS='|' read -r name pid; do
    echo "$name|$pid|$(cpu_ns "$pid")|$(slices "$pid")"
  done <"$work/measured" >"$work/start"
  sleep "$seconds"
  while IFS='|' read -r name pid cpu wakes; do
    [ -d "/proc/$pid" ] || { echo "$name has ended" >&2; exit 1; }
    awk -v n="$name" -v c="$(($(cpu_ns "$pid") - cpu))" -v w="$(($(slices "$pid") - wakes))" -v s="$seconds" \
      'BEGIN { printf "%s|idle|%.3f|%.1f\n", n, c / 1e6 * 120 / s, w * 60 / s }'
  done <"$work/start" >>"$work/figures"

  DISPLAY=$new_display latency new-display "$build/bench/closer_latency" display 20
  [ -z "$old" ] || DISPLAY=$old_display latency old-display "$build/bench/closer_latency" display 20
  latency new "$build/bench/closer_latency" own waiting 20
  latency old "$build/bench/closer_latency" own polling 20
  stop_run
}

run=1
while [ "$run" -le "$runs" ]; do
  echo "run $run of $runs: $seconds s idle, then the report windows" >&2
  one_run
  sed -i "s/^\([^0-9]\)/$run|\1/" "$work/figures"
  run=$((run + 1))
done

# One line per run and figure: RUN|NAME|idle|CPU|WAKES or RUN|NAME|latency|MIN|MEDIAN|MAX.
awk -F'|' -v runs="$runs" -v s="$seconds" '
function sorted_min(key,   i, n, v) { n = count[key]; min = ""; for (i = 1; i <= n; i++) { v = val[key, i]; if (min == "" || v < min) min = v } return min }
function median(key,   i, j, n, t, a) {
  n = count[key]; for (i = 1; i <= n; i++) a[i] = val[key, i]
  for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
  return a[int((n + 1) / 2)]
}
function add(key, v) { if (v == "-") return; count[key]++; val[key, count[key]] = v + 0 }
{
  run = $1; name = $2
  if ($3 == "idle") {
    add(name "|cpu", $4); add(name "|wakes", $5)
    cpu[run, name] = $4; wakes[run, name] = $5
    names[name] = 1
  } else {
    add(name "|lmin", $4); add(name "|lmed", $5); add(name "|lmax", $6); lat[name] = 1
  }
}
END {
  for (r = 1; r <= runs; r++) for (n in names) if (n != "earlyoom" && cpu[r, "earlyoom"] > 0) {
    add(n "|cpu/oom", cpu[r, n] / cpu[r, "earlyoom"]); add(n "|wakes/oom", wakes[r, n] / wakes[r, "earlyoom"])
  }
  printf "idle over %d s, %d runs: min / median\n", s, runs
  printf "%-12s %22s %22s %16s %16s\n", "", "CPU ms per 120 s", "wakes per minute", "CPU / earlyoom", "wakes / earlyoom"
  split("new new-display old old-display earlyoom", order, " ")
  for (i = 1; i <= 5; i++) {
    n = order[i]; if (!(n in names)) continue
    r1 = n == "earlyoom" ? "-" : sprintf("%.3f / %.3f", sorted_min(n "|cpu/oom"), median(n "|cpu/oom"))
    r2 = n == "earlyoom" ? "-" : sprintf("%.3f / %.3f", sorted_min(n "|wakes/oom"), median(n "|wakes/oom"))
    printf "%-12s %10.2f / %9.2f %10.1f / %9.1f %16s %16s\n", n, sorted_min(n "|cpu"), median(n "|cpu"),
      sorted_min(n "|wakes"), median(n "|wakes"), r1, r2
  }
  printf "\nreport window, mapping to end, ms: min / median over the runs of each run'"'"'s figure\n"
  printf "%-12s %18s %18s %18s\n", "", "fastest", "median", "slowest"
  for (i = 1; i <= 4; i++) {
    n = order[i]; if (!(n in lat)) continue
    printf "%-12s %8.2f / %7.2f %8.2f / %7.2f %8.2f / %7.2f\n", n, sorted_min(n "|lmin"), median(n "|lmin"),
      sorted_min(n "|lmed"), median(n "|lmed"), sorted_min(n "|lmax"), median(n "|lmax")
  }
  missed = 0
  for (i = 1; i <= 2; i++) {
    n = order[i]
    if (median(n "|cpu/oom") > 0.2 || median(n "|wakes/oom") > 0.2 || median(n "|lmax") > 50) missed = 1
  }
  printf "\ntargets (without and with a display): CPU and wakes <= 0.2 x earlyoom, every window gone within 50 ms: %s\n", missed ? "missed" : "met"
  exit missed
}' "$work/figures"
