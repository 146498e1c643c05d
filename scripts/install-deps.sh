#!/bin/sh
# Installs what building, running and testing Vorlane needs on a Debian machine.
set -eu

packages="build-essential cmake pkg-config git
  libsqlite3-dev sqlite3 libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-tools-dev qt6-l10n-tools libpng-dev libicu-dev libxcb1-dev libxcb-res0-dev
  xvfb x11-apps x11-utils xdotool fonts-dejavu-core fonts-dejavu-extra procps
  at-spi2-core python3-pyatspi
  clang-16 libclang-rt-16-dev llvm-16"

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
