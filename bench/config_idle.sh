#!/bin/sh
# Measures an idle configuration program, open on its Settings page while the service does
# not run: CPU time over a stretch of seconds (60 unless given) from /proc/<pid>/stat, which
# counts all its threads (the tick among them), and its resident memory, on an Xvfb server
# of its own without a window manager.
#   bench/config_idle.sh BUILD_DIR [SECONDS]
set -eu
build=$(cd "${1:?usage: config_idle.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-60}
for program in Xvfb xwininfo; do
  command -v "$program" >/dev/null || { echo "$program is not installed (scripts/install-deps.sh)" >&2; exit 2; }
done
[ -x "$build/Windows/VorlaneCfg.exe" ] || { echo "$build/Windows/VorlaneCfg.exe is not built (Qt 6)" >&2; exit 2; }

work=$(mktemp -d)
server=""
pid=""
stop() {
  [ -z "$pid" ] || kill -9 "$pid" 2>/dev/null || true
  [ -z "$server" ] || { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true; }
  rm -rf "$work"
}
trap stop EXIT

. "$(dirname "$0")/service_device.sh"
start_xvfb "$work"

device=$work/device
make_device "$build" "$device"
cp "$build/Windows/VorlaneCfg.exe" "$build/Windows/libvorlane_qtbox.so" "$device/Windows/"

env -u VORLANE_DEVICE_ROOT "$device/Windows/VorlaneCfg.exe" 2>"$work/errors" &
pid=$!
shown() { xwininfo -root -children | grep -c '"Vorlane Config"' || true; }
for _ in $(seq 100); do [ "$(shown)" -ge 1 ] && break; sleep 0.1; done
[ "$(shown)" -ge 1 ] || { echo "no window \"Vorlane Config\"" >&2; cat "$work/errors" >&2; exit 1; }
sleep 2  # start-up and the first ticks

idle_report "idle configuration program" "$pid" "$seconds" 0.2
