#!/bin/sh
# Compares the walks of the process table with `ps -A -o comm=`, the tool a user would reach
# for, on this machine and in one run, at each of the given table sizes: warm (one call
# after another) and as the watcher meets the table, cold (once every 10 s).
#   bench/compare_ps.sh PROCESS_BENCH [N] [SIZE...]
# PROCESS_BENCH is the built bench/process_bench; N (default 200) is the number of warm ps
# runs; each SIZE (default: the table as it is, then 1200) is a number of processes the
# table is filled up to with idle processes of a name of their own, ended by their ids
# afterwards. The walks' warm times are Google Benchmark's means over its own iterations,
# inside one process; their cold times the mean CPU time of 4 calls, 10 s apart. Each ps
# run also pays for starting a process, so the start-up of /bin/true is shown too; cold,
# ps is timed on the wall clock, once every 10 s.
set -eu
bench=${1:?usage: compare_ps.sh PROCESS_BENCH [N] [SIZE...]}
runs=${2:-200}
shift $(($# < 2 ? $# : 2))
[ $# -gt 0 ] || set -- 0 1200
cold_runs=4

work=$(mktemp -d)
. "$(dirname "$0")/table_fillers.sh"
fillers_in "$work"
trap 'end_fillers; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

now_ns() { date +%s%N; }

time_runs() {
  start=$(now_ns)
  i=0
  while [ "$i" -lt "$runs" ]; do
    "$@" >/dev/null
    i=$((i + 1))
  done
  echo $(( ($(now_ns) - start) / runs / 1000 ))
}

# cold_runs COMMAND...: the mean wall time of a run made 10 s after the one before, in us.
time_cold() {
  total=0
  i=0
  while [ "$i" -lt "$cold_runs" ]; do
    sleep 10
    start=$(now_ns)
    "$@" >/dev/null
    total=$((total + $(now_ns) - start))
    i=$((i + 1))
  done
  echo $((total / cold_runs / 1000))
}

# bench_us FILTER: the mean time of each benchmark that FILTER selects, in us, as lines
# "NAME US PROCESSES".
bench_us() {
  "$bench" --benchmark_filter="$1" --benchmark_format=csv 2>/dev/null | grep '^"BM_' |
    awk -F, '{ gsub(/"/, "", $1); t = $5 == "ms" ? $3 * 1000 : $5 == "ns" ? $3 / 1000 : $3; print $1, t, $NF }'
}

compare() {
  bench_us '/cold:0$|/cold:0/entries:(5|50)$' >"$work/warm"
  bench_us '/cold:1' >"$work/cold"
  ps_us=$(time_runs ps -A -o comm=)
  true_us=$(time_runs /bin/true)
  ps_cold_us=$(time_cold ps -A -o comm=)
  true_cold_us=$(time_cold /bin/true)
  awk -v ps="$ps_us" -v t="$true_us" -v psc="$ps_cold_us" -v tc="$true_cold_us" -v n="$runs" '
  FNR == 1 { kind = FILENAME ~ /cold$/ ? "cold" : "warm" }
  { sub(/\/cold:[01]/, "", $1); sub(/\/iterations:.*/, "", $1); sub(/\/entries:/, ", entries ", $1); sub(/^BM_/, "", $1)
    line[kind, $1] = $2; p = $3; if (!seen[$1]++) order[++count] = $1 }
  END {
    printf "processes in the table: %d\n", p
    printf "%-26s %12s %10s %12s %10s\n", "", "warm us", "us/proc", "cold us", "us/proc"
    for (i = 1; i <= count; i++) {
      w = line["warm", order[i]]; c = line["cold", order[i]]
      printf "%-26s %12.1f %10.2f %12s %10s\n", order[i], w, w / p, c == "" ? "-" : sprintf("%.1f", c), c == "" ? "-" : sprintf("%.2f", c / p)
    }
    printf "%-26s %12.1f %10s %12.1f\n", "ps -A -o comm=", ps, "", psc
    printf "%-26s %12.1f %10s %12.1f\n", "/bin/true (start-up)", t, "", tc
    printf "SnapshotWalk / ps:          warm %.3f, cold %.3f\n", line["warm", "SnapshotWalk"] / ps, line["cold", "SnapshotWalk"] / psc
    if (ps > t && psc > tc) printf "SnapshotWalk / (ps - start-up): warm %.3f, cold %.3f\n", line["warm", "SnapshotWalk"] / (ps - t), line["cold", "SnapshotWalk"] / (psc - tc)
    printf "WatchPass, 50 entries / ListProc: warm %.2f, cold %.2f\n", line["warm", "WatchPass, entries 50"] / line["warm", "ListProc"], line["cold", "WatchPass, entries 50"] / line["cold", "ListProc"]
  }' "$work/warm" "$work/cold"
}

for size in "$@"; do
  fill_to "$size"
  compare
  echo
done
