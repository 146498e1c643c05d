# Shared by the service benchmarks (sourced, not run): a device folder with the built
# service in it, and the CPU time of a process.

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
