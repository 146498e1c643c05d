#!/bin/sh
# Builds Vorlane from scratch and runs the whole test suite: the ordinary build with
# its benchmarks compiled, then the AddressSanitizer+UndefinedBehaviorSanitizer and the
# ThreadSanitizer builds, and last the fuzz build: clang's libFuzzer targets, each run for
# a bounded time (VORLANE_FUZZ_SECONDS, 20 s) on a copy of its seed corpus in fuzz/. Every
# build runs even when an earlier one fails; the exit status is non-zero when any build or
# test failed, or a fuzz target found a crash.
#   scripts/test.sh            all four builds
#   scripts/test.sh plain      only the ordinary build (also: address, thread, fuzz)
set -u
cd "$(dirname "$0")/.."

scripts/install-deps.sh test || exit 1
jobs=$(nproc)
builds=${*:-plain address thread fuzz}
failed=""

for kind in $builds; do
  options=""
  tests=""
  case $kind in
    plain) sanitize="" ;;
    address|thread) sanitize=$kind ;;
    # Only the fuzz targets and what they link are built; the tree's other tests are not.
    # Clang 16: Debian's default clang 14 cannot build the tree's C++20.
    fuzz) sanitize=""
          options="-DVORLANE_FUZZ=ON -DVORLANE_BENCHMARKS=OFF -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16"
          tests="-L fuzz" ;;
    *) echo "unknown build: $kind" >&2; exit 2 ;;
  esac
  dir=build-test-$kind
  rm -rf "$dir"
  echo "=== $kind build ==="
  # shellcheck disable=SC2086
  if cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLANE_SANITIZE="$sanitize" $options &&
     cmake --build "$dir" -j"$jobs"; then
    echo "=== $kind tests ==="
    # shellcheck disable=SC2086
    (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 300 $tests) || failed="$failed $kind"
  else
    failed="$failed $kind"
  fi
done

if [ -n "$failed" ]; then
  echo "FAILED:$failed"
  exit 1
fi
echo "All builds and tests passed:" $builds
