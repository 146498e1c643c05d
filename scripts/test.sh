#!/bin/sh
# Builds Vorlane from scratch and runs the whole test suite: the ordinary build with
# its benchmarks compiled, then the AddressSanitizer+UndefinedBehaviorSanitizer and the
# ThreadSanitizer builds. Every build runs even when an earlier one fails; the exit
# status is non-zero when any build or test failed.
#   scripts/test.sh            all three builds
#   scripts/test.sh plain      only the ordinary build (also: address, thread)
set -u
cd "$(dirname "$0")/.."

scripts/install-deps.sh || exit 1
jobs=$(nproc)
builds=${*:-plain address thread}
failed=""

for kind in $builds; do
  case $kind in
    plain) sanitize="" ;;
    address|thread) sanitize=$kind ;;
    *) echo "unknown build: $kind" >&2; exit 2 ;;
  esac
  dir=build-test-$kind
  rm -rf "$dir"
  echo "=== $kind build ==="
  if cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLANE_SANITIZE="$sanitize" &&
     cmake --build "$dir" -j"$jobs"; then
    echo "=== $kind tests ==="
    (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 300) || failed="$failed $kind"
  else
    failed="$failed $kind"
  fi
done

if [ -n "$failed" ]; then
  echo "FAILED:$failed"
  exit 1
fi
echo "All builds and tests passed:" $builds
