#!/bin/sh
# Builds the five programs of Vorlane (no tests, no benchmarks), installs them into a
# device folder (./device unless VORLANE_DEVICE names another) and runs them: the
# configuration program when there is a display, the cleaning service in the foreground
# when there is none.
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVORLANE_TESTS=OFF
cmake --build build -j"$(nproc)"
device=${VORLANE_DEVICE:-$PWD/device}
cmake --install build --prefix "$device"

if [ -n "${DISPLAY:-}" ] && [ -x "$device/Windows/VorlaneCfg.exe" ]; then
  exec "$device/Windows/VorlaneCfg.exe"
fi
echo "Running the cleaning service on $device (Ctrl-C ends it)."
exec "$device/Windows/Vorlane.exe"
