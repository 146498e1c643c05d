# Shared by the service benchmarks (sourced, not run): a device folder with the built
# service in it, the CPU time and memory of a process, and an X display of the benchmark's
# own.

key='HKLM\SOFTWARE\Apps\Vorlane'

# make_device BUILD_DIR DEVICE: the service, the page-out tool and reg.exe in DEVICE, with
# a 450 s period and empty lists.
make_device() {
  mkdir -p "$2/Windows"
  cp "$1/Windows/Vorlane.exe" "$1/Windows/Hibernate.exe" "$1/Windows/reg.exe" "$2/Windows/"
  device_reg "$2" add "$key\\Settings" /v Time /d 450 /f
  device_reg "$2" add "$key\\Memory_Watch" /f
  device_reg "$2" add "$key\\Exept" /v Index /d 0 /f
  device_reg "$2" add "$key\\ExeptBack" /v Index /d 0 /f
}

# fill_watch_list DEVICE N: N entries in the watcher's list, each the name of no running
# program.
fill_watch_list() {
  device_reg "$1" add "$key\\ExeptBack" /v Index /d "$2" /f
  entry=1
  while [ "$entry" -le "$2" ]; do
    device_reg "$1" add "$key\\ExeptBack" /v "$entry" /d "absent$entry.exe" /f
    entry=$((entry + 1))
  done
}

# start_service DEVICE: the device's service in the background, without a display; $! is
# its pid.
start_service() {
  env -u DISPLAY -u VORLANE_DEVICE_ROOT "$1/Windows/Vorlane.exe" &
}

# device_reg DEVICE ARGUMENTS...: reg.exe on that device.
device_reg() {
  reg_root=$1
  shift
  VORLANE_DEVICE_ROOT=$reg_root "$reg_root/Windows/reg.exe" "$@" >/dev/null
}

# cpu_ticks PID: user and system time so far, in clock ticks (after the name, which may
# hold blanks, the state is field 1 and utime, stime are fields 12 and 13).
cpu_ticks() {
  awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"
}

# cpu_over PID SECONDS: prints the CPU seconds PID uses over the next SECONDS.
cpu_over() {
  before=$(cpu_ticks "$1")
  sleep "$2"
  after=$(cpu_ticks "$1")
  awk -v t="$((after - before))" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.3f\n", t / hz }'
}

# resident_kib PID
resident_kib() {
  awk '/^VmRSS/ { print $2 }' "/proc/$1/status"
}

# idle_report WHAT PID SECONDS CPU_LIMIT [RSS_LIMIT]: the process's CPU time over SECONDS,
# its resident memory and threads, printed; fails past the limits (CPU in per cent of one
# core, memory in KiB).
idle_report() {
  cpu=$(cpu_over "$2" "$3")
  rss=$(resident_kib "$2")
  threads=$(awk '/^Threads/ { print $2 }' "/proc/$2/status")
  awk -v what="$1" -v cpu="$cpu" -v s="$3" -v cl="$4" -v rl="${5:-}" -v rss="$rss" -v th="$threads" 'BEGIN {
    printf "%s over %d s: CPU %.3f s = %.4f %% of one core (limit %s %%)\n", what, s, cpu, 100 * cpu / s, cl
    if (rl != "") printf "resident memory: %d KiB (limit %d KiB), threads: %d\n", rss, rl, th
    else printf "resident memory: %d KiB, threads: %d\n", rss, th
    exit !(100 * cpu / s < cl && (rl == "" || rss < rl + 0))
  }'
}

# cpu_ns PID: nanoseconds on a CPU so far, summed over the process's threads (the first
# field of each thread's schedstat).
cpu_ns() {
  cat "/proc/$1/task/"*/schedstat 2>/dev/null | awk '{ t += $1 } END { printf "%.0f\n", t }'
}

# wakes PID: the times the process's threads were put on a CPU so far (the third field of
# each thread's schedstat).
wakes() {
  cat "/proc/$1/task/"*/schedstat 2>/dev/null | awk '{ t += $3 } END { printf "%.0f\n", t }'
}

# memory_kinds PID: resident memory in KiB by kind, as "HEAP ANONYMOUS FILES" (the heap,
# other anonymous memory such as thread stacks and arenas, and mapped files).
memory_kinds() {
  awk '/^[0-9a-f]+-/ { name = $6 } /^Rss:/ { if (name == "[heap]") h += $2; else if (name == "" || name ~ /^\[(stack|anon)/) a += $2; else f += $2 }
       END { print h + 0, a + 0, f + 0 }' "/proc/$1/smaps"
}

# memory_kib PID: resident and proportional memory in KiB, as "RSS PSS".
memory_kib() {
  awk '/^Rss:/ { r = $2 } /^Pss:/ { p = $2 } END { print r, p }' "/proc/$1/smaps_rollup"
}

# start_xvfb WORK: starts Xvfb, sets `server` to its pid and exports DISPLAY once it is
# ready; Xvfb picks a free display and names it on descriptor 3.
start_xvfb() {
  Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$1/display" >/dev/null 2>&1 &
  server=$!
  for _ in $(seq 100); do grep -q . "$1/display" 2>/dev/null && break; sleep 0.1; done
  DISPLAY=:$(head -n 1 "$1/display")
  [ "$DISPLAY" != ":" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY
}

# begin_run: a scratch folder $work for the benchmark and the list $pids of the processes
# that it starts. When the script ends, every one of them is killed and reaped, the table's
# fillers are ended (where table_fillers.sh was sourced) and the folder is removed.
begin_run() {
  work=$(mktemp -d)
  pids=""
  trap end_run EXIT
  trap 'exit 130' INT TERM
}
end_run() {
  for started in $pids; do kill -9 "$started" 2>/dev/null || true; done
  for started in $pids; do wait "$started" 2>/dev/null || true; done
  if command -v end_fillers >/dev/null 2>&1; then end_fillers; fi
  rm -rf "$work"
}

# start_earlyoom: earlyoom as Debian's unit runs it (-r 3600), as a dry run that ends
# nothing, under an unprivileged user when run as root; $! is its pid.
start_earlyoom() {
  as_user=""
  [ "$(id -u)" -ne 0 ] || as_user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
  $as_user earlyoom -r 3600 --dryrun >/dev/null 2>&1 &
}
