#!/bin/sh
# Installs the Debian packages that Vorlane needs, and does nothing when all of them are
# installed already.
#   scripts/install-deps.sh run    building and running the programs
#   scripts/install-deps.sh test   that, and everything the tests, benchmarks, the fuzz
#                                  build and the Debian package's checks need (the default)
set -eu

run="build-essential cmake pkg-config
  libsqlite3-dev qt6-base-dev qt6-tools-dev qt6-l10n-tools libpng-dev libicu-dev libxcb1-dev libxcb-res0-dev
  fonts-dejavu-core"
test="$run sqlite3 libgtest-dev libgmock-dev libbenchmark-dev git
  xvfb x11-apps x11-utils xdotool fonts-dejavu-extra procps
  at-spi2-core python3-pyatspi
  clang-16 libclang-rt-16-dev llvm-16
  dpkg-dev file scdoc lintian desktop-file-utils systemd"

case ${1:-test} in
  run) packages=$run ;;
  test) packages=$test ;;
  *) echo "usage: $0 [run | test]" >&2; exit 2 ;;
esac

missing=""
for package in $packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing="$missing $package"
done
[ -z "$missing" ] && exit 0

as_root=""
[ "$(id -u)" -eq 0 ] || as_root="sudo"
echo "Installing:$missing"
$as_root apt-get update -q
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -q --no-install-recommends $missing
