#!/bin/sh
# Measures an idle cleaning service: CPU time over a stretch of seconds (60 unless given)
# from /proc/<pid>/stat, and its resident memory, with a 450 s period, the closer and
# the watcher running and five watch-list entries.
#   bench/service_idle.sh BUILD_DIR [SECONDS]
set -eu
build=$(cd "${1:?usage: service_idle.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-60}
. "$(dirname "$0")/service_device.sh"
device=$(mktemp -d)
trap 'kill -9 "$pid" 2>/dev/null || true; rm -rf "$device"' EXIT
make_device "$build" "$device"
fill_watch_list "$device" 5

start_service "$device"
pid=$!
sleep 2  # start-up and the first cycle

idle_report "idle service" "$pid" "$seconds" 0.1 4096
