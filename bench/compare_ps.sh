#!/bin/sh
# Compares one snapshot walk of the process table with `ps -A -o comm=`, the tool a user
# would reach for, on this machine and in one run, at each of the given table sizes.
#   bench/compare_ps.sh PROCESS_BENCH [N] [SIZE...]
# PROCESS_BENCH is the built bench/process_bench; N (default 200) is the number of ps runs;
# each SIZE (default: the table as it is, then 1200) is a number of processes the table is
# filled up to with idle processes of a name of their own, ended by their ids afterwards.
# The walk's time is Google Benchmark's mean over its own iterations, inside one process;
# each ps run also pays for starting a process, so the start-up of /bin/true is shown too.
set -eu
bench=${1:?usage: compare_ps.sh PROCESS_BENCH [N] [SIZE...]}
runs=${2:-200}
shift $(($# < 2 ? $# : 2))
[ $# -gt 0 ] || set -- 0 1200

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

compare() {
  walk_line=$("$bench" --benchmark_filter='^BM_SnapshotWalk$' --benchmark_format=csv 2>/dev/null |
    grep '^"BM_SnapshotWalk"')
  walk_us=$(echo "$walk_line" | awk -F, '{ print ($5 == "ms" ? $3 * 1000 : $5 == "ns" ? $3 / 1000 : $3) }')
  processes=$(echo "$walk_line" | awk -F, '{ print $NF }')
  ps_us=$(time_runs ps -A -o comm=)
  true_us=$(time_runs /bin/true)
  awk -v walk="$walk_us" -v ps="$ps_us" -v t="$true_us" -v n="$runs" -v p="$processes" 'BEGIN {
    printf "processes in the table:         %d\n", p
    printf "snapshot walk (in process):     %10.1f us, %.2f us per process\n", walk, walk / p
    printf "ps -A -o comm= (%d runs):      %10.1f us each, process start-up included\n", n, ps
    printf "/bin/true (%d runs):           %10.1f us each, the start-up alone\n", n, t
    printf "walk / ps:                      %10.3f\n", walk / ps
    if (ps > t) printf "walk / (ps - start-up):         %10.3f\n", walk / (ps - t)
  }'
}

for size in "$@"; do
  fill_to "$size"
  compare
  echo
done
