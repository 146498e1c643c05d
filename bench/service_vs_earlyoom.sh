#!/bin/sh
# The idle service beside earlyoom, the lean memory daemon a user would run instead, all
# measured over the same stretch of seconds (120 unless given): the service with a 450 s
# period and no display, with 0, 5 and 50 watch-list entries, each on a fresh device of its
# own; and earlyoom as Debian starts it (`-r 3600`, as an unprivileged user), with --dryrun
# so that it never ends a process of this shared machine. CPU time is the sum over each
# process's threads of the first field of /proc/PID/task/*/schedstat, at the start and the
# end; resident and proportional memory come from /proc/PID/smaps_rollup at the end. With
# PROCESSES, idle processes under a name of their own fill the process table up to that
# count first.
#   bench/service_vs_earlyoom.sh BUILD_DIR [SECONDS] [PROCESSES]
# Exit status 1 when the service misses a target: CPU at most 1.2 x earlyoom's, and at most
# 2.5 MiB resident.
set -eu
usage="usage: service_vs_earlyoom.sh BUILD_DIR [SECONDS] [PROCESSES]"
build=$(cd "${1:?$usage}" && pwd)
seconds=${2:-120}
processes=${3:-0}
here=$(dirname "$0")
. "$here/service_device.sh"
. "$here/table_fillers.sh"

work=$(mktemp -d)
pids=""
stop() {
  for started in $pids; do kill -9 "$started" 2>/dev/null || true; done
  for started in $pids; do wait "$started" 2>/dev/null || true; done
  end_fillers
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT TERM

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
  as_user=""
  [ "$(id -u)" -ne 0 ] || as_user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
  $as_user earlyoom -r 3600 --dryrun >/dev/null 2>&1 &
  pids="$pids $!"
  echo "earlyoom|$!" >>"$work/measured"
else
  echo "earlyoom is not installed (apt-get install earlyoom): the service is measured alone" >&2
fi
fillers_in "$work"
fill_to "$processes"
sleep 2  # start-up and the services' first cycle

# running NAME PID: fails, saying so, when the program has ended (a zombie has too).
running() {
  state=$(awk '{ sub(/.*\) /, ""); print $1 }' "/proc/$2/stat" 2>/dev/null || true)
  case $state in '' | Z) echo "$1 has ended" >&2; return 1 ;; esac
}

while IFS='|' read -r name pid; do
  running "$name" "$pid"
  echo "$name|$pid|$(cpu_ns "$pid")"
done <"$work/measured" >"$work/start"
sleep "$seconds"
table=$(table_size)
while IFS='|' read -r name pid before; do
  running "$name" "$pid"
  echo "$name|$(($(cpu_ns "$pid") - before))|$(memory_kib "$pid")"
done <"$work/start" >"$work/results"

awk -F'|' -v s="$seconds" -v table="$table" '
{ name[NR] = $1; cpu[NR] = $2 / 1e6 * 120 / s; split($3, m, " "); rss[NR] = m[1]; pss[NR] = m[2]
  if ($1 == "earlyoom") oom = NR }
END {
  printf "%d processes in the table, all measured over the same %d s\n", table, s
  printf "%-20s %18s %10s %10s %14s\n", "", "CPU ms per 120 s", "RSS KiB", "PSS KiB", "CPU / earlyoom"
  missed = 0
  for (i = 1; i <= NR; i++) {
    ratio = oom && cpu[oom] > 0 ? sprintf("%.2f", cpu[i] / cpu[oom]) : "-"
    printf "%-20s %18.2f %10d %10d %14s\n", name[i], cpu[i], rss[i], pss[i], ratio
    if (i == oom) continue
    if (rss[i] > 2560 || (oom && cpu[i] > 1.2 * cpu[oom])) missed = 1
  }
  printf "targets for the service: CPU <= 1.2 x earlyoom, RSS <= 2560 KiB: %s\n", missed ? "missed" : "met"
  exit missed
}' "$work/results"
