#!/bin/sh
# Builds Vorlane from scratch and runs the whole test suite: the ordinary build with
# its benchmarks compiled, then the AddressSanitizer+UndefinedBehaviorSanitizer and the
# ThreadSanitizer builds. Exits non-zero when any build or test fails.
#   scripts/test.sh            all three builds
#   scripts/test.sh plain      only the ordinary build (also: address, thread)
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=$(nproc)
builds=${*:-plain address thread}

for kind in $builds; do
  case $kind in
    plain) sanitize="" ;;
    address|thread) sanitize=$kind ;;
    *) echo "unknown build: $kind" >&2; exit 2 ;;
  esac
  dir=build-test-$kind
  rm -rf "$dir"
  echo "=== $kind build ==="
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLANE_SANITIZE="$sanitize"
  cmake --build "$dir" -j"$jobs"
  echo "=== $kind tests ==="
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 300)
done
