#!/bin/sh
# The idle service beside earlyoom, the lean memory daemon a user would run instead, all
# measured over the same stretches: the service with a 450 s period and no display, with 0,
# 5 and 50 watch-list entries, each on a fresh device of its own; and earlyoom as Debian
# starts it (`-r 3600`, as an unprivileged user), with --dryrun so that it never ends a
# process of this shared machine. Two stretches end together, SECONDS (120 unless given)
# after the watchers' first pass: one from 2 s after the start, which holds the first pass
# and the first cycle, and one from just after the first pass (12 s), which holds only
# what an hour of running repeats. CPU time is the sum over each process's threads of the
# first field of /proc/PID/task/*/schedstat, wakes the sum of its third (the times a thread
# was put on a CPU); both at the start of a stretch and at its end. Resident and
# proportional memory come from /proc/PID/smaps_rollup at the end. The watcher's own share
# is a service's CPU less that of the service with no entries. With PROCESSES, idle
# processes under a name of their own fill the process table up to that count first.
#   bench/service_vs_earlyoom.sh BUILD_DIR [SECONDS] [PROCESSES]
# Exit status 1 when the service misses a target, from after the first pass: CPU at most
# 1.0 x earlyoom's below 600 processes and 3.0 x from there on, and at most 2 MiB resident.
set -eu
usage="usage: service_vs_earlyoom.sh BUILD_DIR [SECONDS] [PROCESSES]"
build=$(cd "${1:?$usage}" && pwd)
seconds=${2:-120}
processes=${3:-0}
here=$(dirname "$0")
. "$here/service_device.sh"
. "$here/table_fillers.sh"

begin_run

# Each measured program as "name|pid".
for entries in 0 5 50; do
  device="$work/device$entries"
  make_device "$build" "$device"
  fill_watch_list "$device" "$entries"
  start_service "$device"
  pids="$pids $!"
  echo "service, $entries entries|$!" >>"$work/measured"
done
if command -v earlyoom >/dev/null; then
  start_earlyoom
  pids="$pids $!"
  echo "earlyoom|$!" >>"$work/measured"
else
  echo "earlyoom is not installed (apt-get install earlyoom): the service is measured alone" >&2
fi
fillers_in "$work"
fill_to "$processes"
started=$(date +%s%N)
sleep 2  # start-up and the services' first cycle

# running NAME PID: fails, saying so, when the program has ended (a zombie has too).
running() {
  state=$(awk '{ sub(/.*\) /, ""); print $1 }' "/proc/$2/stat" 2>/dev/null || true)
  case $state in '' | Z) echo "$1 has ended" >&2; return 1 ;; esac
}

# sample FILE: each program's "name|pid|CPU ns|wakes" now.
sample() {
  while IFS='|' read -r name pid; do
    running "$name" "$pid"
    echo "$name|$pid|$(cpu_ns "$pid")|$(wakes "$pid")"
  done <"$work/measured" >"$1"
}

sample "$work/from2"
# The first pass comes 10 s after a watcher has loaded its list, just after the start.
sleep $((12 - ($(date +%s%N) - started) / 1000000000))
sample "$work/from12"
sleep "$seconds"
table=$(table_size)
sample "$work/end"
while IFS='|' read -r name pid; do
  running "$name" "$pid"
  echo "$name|$(memory_kib "$pid")"
done <"$work/measured" >"$work/memory"

awk -F'|' -v s="$seconds" -v table="$table" '
FILENAME ~ /from2$/ { cpu2[$1] = $3; wake2[$1] = $4; next }
FILENAME ~ /from12$/ { cpu12[$1] = $3; wake12[$1] = $4; next }
FILENAME ~ /memory$/ { split($2, m, " "); rss[$1] = m[1]; pss[$1] = m[2]; next }
{ name[++n] = $1; cpuEnd[$1] = $3; wakeEnd[$1] = $4; if ($1 == "earlyoom") oom = $1 }
END {
  long = s + 10
  printf "%d processes in the table; stretches of %d s (from 2 s) and %d s (from 12 s), the same for all\n", table, long, s
  printf "%-20s %10s %10s %9s %9s %8s %8s %8s %8s %8s\n", "", "CPU ms", "CPU ms", "wakes", "wakes", "RSS", "PSS", "CPU/oom", "CPU/oom", "watcher"
  printf "%-20s %10s %10s %9s %9s %8s %8s %8s %8s %8s\n", "", "per 120 s", "per 120 s", "per min", "per min", "KiB", "KiB", "from 2", "from 12", "ms/120s"
  printf "%-20s %10s %10s %9s %9s\n", "", "from 2 s", "from 12 s", "from 2 s", "from 12 s"
  missed = 0
  limit = table < 600 ? 1.0 : 3.0
  for (i = 1; i <= n; i++) {
    k = name[i]
    c2[k] = (cpuEnd[k] - cpu2[k]) / 1e6 * 120 / long; c12[k] = (cpuEnd[k] - cpu12[k]) / 1e6 * 120 / s
  }
  for (i = 1; i <= n; i++) {
    k = name[i]
    w2 = (wakeEnd[k] - wake2[k]) * 60 / long; w12 = (wakeEnd[k] - wake12[k]) * 60 / s
    r2 = oom && c2[oom] > 0 ? sprintf("%.2f", c2[k] / c2[oom]) : "-"
    r12 = oom && c12[oom] > 0 ? sprintf("%.2f", c12[k] / c12[oom]) : "-"
    own = k ~ /^service, / && ("service, 0 entries" in c12) ? sprintf("%.2f", c12[k] - c12["service, 0 entries"]) : "-"
    printf "%-20s %10.2f %10.2f %9.1f %9.1f %8d %8d %8s %8s %8s\n", k, c2[k], c12[k], w2, w12, rss[k], pss[k], r2, r12, own
    if (k == oom) continue
    if (rss[k] > 2048 || (oom && c12[k] > limit * c12[oom])) missed = 1
  }
  printf "targets for the service, from 12 s: CPU <= %.1f x earlyoom, RSS <= 2048 KiB: %s\n", limit, missed ? "missed" : "met"
  exit missed
}' "$work/from2" "$work/from12" "$work/memory" "$work/end"
