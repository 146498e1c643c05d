#!/bin/sh
# The Debian package's checks, one step per call:
#   package_test.sh STEP BUILD SCRATCH VERSION
# build: cpack -G DEB from BUILD into SCRATCH; unpack: dpkg -x into SCRATCH/root; then
# contents, lintian, desktop, unit, condition, programs and cycle check what the package
# holds; device checks that the device's own install (cmake --install) carries nothing of
# it. A step whose tool cannot run here says so and exits 77 (skipped).
set -u
step=$1 build=$2 scratch=$3 version=$4
# Absolute, so that no program falls back to the real home for its device.
case $scratch in /*) ;; *) scratch=$PWD/$scratch ;; esac
root=$scratch/root
programs=$root/usr/lib/vorlane

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "skipped: $*"; exit 77; }
need() { for tool; do command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"; done; }
package() { ls "$scratch"/vorlane_*.deb 2>/dev/null | head -n 1; }

# type path [what]: x program, l link (its target), f file, z gzip -9n file, p PNG (its size).
# The whole list: the package holds these files and nothing else.
layout() {
  cat <<'LIST'
x usr/lib/vorlane/Vorlane.exe
x usr/lib/vorlane/VorlaneCfg.exe
x usr/lib/vorlane/Hibernate.exe
x usr/lib/vorlane/Drowsel.exe
x usr/lib/vorlane/reg.exe
f usr/lib/vorlane/libvorlane_qtbox.so
l usr/bin/vorlane ../lib/vorlane/Vorlane.exe
l usr/bin/vorlane-config ../lib/vorlane/VorlaneCfg.exe
l usr/bin/vorlane-reg ../lib/vorlane/reg.exe
f usr/share/doc/vorlane/copyright
z usr/share/doc/vorlane/changelog.Debian.gz
z usr/share/man/man1/vorlane.1.gz
z usr/share/man/man1/vorlane-config.1.gz
z usr/share/man/man1/vorlane-reg.1.gz
z usr/share/man/man1/vorlane-hibernate.1.gz
z usr/share/man/man1/vorlane-drowsel.1.gz
f usr/share/applications/vorlane-config.desktop
p usr/share/icons/hicolor/32x32/apps/vorlane.png 32
p usr/share/icons/hicolor/48x48/apps/vorlane.png 48
p usr/share/icons/hicolor/64x64/apps/vorlane.png 64
f usr/share/vorlane/translations/vorlane_en.qm
f usr/share/vorlane/translations/vorlane_ru.qm
f usr/lib/systemd/user/vorlane.service
f etc/xdg/autostart/vorlane.desktop
LIST
}

# The bytes of FILE from OFFSET on, COUNT of them, as decimal numbers.
bytes() { od -An -tu1 -j"$2" -N"$3" "$1" | tr -s ' \n' '  '; }

check_entry() {
  type=$1 path=$root/$2 what=${3:-}
  case $type in
    x) [ -f "$path" ] && [ -x "$path" ] || fail "$2 is not a program" ;;
    l) [ -L "$path" ] && [ "$(readlink "$path")" = "$what" ] || fail "$2 does not link to $what"
       [ -x "$path" ] || fail "$2 leads nowhere" ;;
    f) [ -f "$path" ] && [ ! -L "$path" ] || fail "$2 is missing" ;;
    z) gzip -t "$path" || fail "$2 is not gzip"
       # gzip -n: no name (flags 0) and no time stamp, so the file is the same at every build.
       [ "$(bytes "$path" 3 5)" = " 0 0 0 0 0 " ] || fail "$2 holds a name or a time stamp" ;;
    p) set -- $(bytes "$path" 16 8)
       [ "$(( ($1 << 24) + ($2 << 16) + ($3 << 8) + $4 ))x$(( ($5 << 24) + ($6 << 16) + ($7 << 8) + $8 ))" = "${what}x$what" ] ||
         fail "${path#"$root"/} is not $what x $what" ;;
  esac
}

check_contents() {
  layout | while read -r type path what; do check_entry "$type" "$path" "$what"; done || exit 1
  expected=$(layout | cut -d' ' -f2 | sort)
  found=$(cd "$root" && find . ! -type d | sed 's|^\./||' | sort)
  [ "$found" = "$expected" ] || fail "the package holds other files than its list:
$(printf '%s\n' "$found" | diff - "$(printf '%s\n' "$expected" > "$scratch/expected"; echo "$scratch/expected")")"
  # Read-only for everyone but root.
  writable=$(find "$root" ! -type l -perm /022)
  [ -z "$writable" ] || fail "writable by others: $writable"
}

check_desktop() {
  need desktop-file-validate
  for entry in usr/share/applications/vorlane-config.desktop etc/xdg/autostart/vorlane.desktop; do
    out=$(desktop-file-validate "$root/$entry" 2>&1) && [ -z "$out" ] || fail "$entry: $out"
  done
  menu=$root/usr/share/applications/vorlane-config.desktop
  for line in 'Exec=vorlane-config' 'Icon=vorlane' 'Categories=System;Monitor;' 'Name=' 'Name\[ru\]=' 'Comment='; do
    grep -q "^$line" "$menu" || fail "the menu entry has no $line"
  done
  # The autostart entry stays off until the user turns it on.
  grep -qx 'Hidden=true' "$root/etc/xdg/autostart/vorlane.desktop" || fail "the autostart entry is not hidden"
}

check_unit() {
  need systemd-analyze
  unit=$root/usr/lib/systemd/user/vorlane.service
  runtime=$scratch/runtime
  mkdir -p "$runtime" && chmod 700 "$runtime"
  # The unit as it would be installed from the scratch root: its programs there, its manual
  # page from the package. Verify warns of keys it ignores and still succeeds: none may be.
  sed "s|/usr/lib/vorlane/|$programs/|g" "$unit" > "$runtime/vorlane.service"
  out=$(XDG_RUNTIME_DIR=$runtime MANPATH=$root/usr/share/man systemd-analyze --user verify "$runtime/vorlane.service" 2>&1) ||
    fail "systemd-analyze: $out"
  [ -z "$out" ] || fail "systemd-analyze: $out"
  for line in 'ExecStart=/usr/lib/vorlane/Vorlane.exe' 'Restart=on-failure' 'RestartPreventExitStatus=78 SIGKILL' \
              'WantedBy=default.target'; do
    grep -qx "$line" "$unit" || fail "the unit has no $line"
  done
}

# Runs an unpacked program with a scratch data home and neither a device nor a display
# named; its output in $scratch/out and $scratch/err, its status in $status.
run() {
  env -u VORLANE_DEVICE_ROOT -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_DATA_HOME="$data" HOME="$data" \
    timeout 20 "$@" </dev/null >"$scratch/out" 2>"$scratch/err"
  status=$?
}

check_programs() {
  data=$scratch/programs-data
  rm -rf "$data" && mkdir -p "$data"
  # path, the name it answers to
  while read -r path name; do
    run "$root/$path" --version
    [ $status -eq 0 ] && [ "$(cat "$scratch/out")" = "$name (Vorlane) $version" ] ||
      fail "$path --version: $status $(cat "$scratch/out" "$scratch/err")"
    run "$root/$path" --help
    [ $status -eq 0 ] && head -n 1 "$scratch/out" | grep -q "^Usage: $name " &&
      grep -qxF "Device: $data/vorlane (this user's device, made on first start)" "$scratch/out" &&
      grep -qx "Exit status:" "$scratch/out" || fail "$path --help: $status $(cat "$scratch/out" "$scratch/err")"
  done <<'LIST'
usr/lib/vorlane/Vorlane.exe Vorlane.exe
usr/lib/vorlane/VorlaneCfg.exe VorlaneCfg.exe
usr/lib/vorlane/Hibernate.exe Hibernate.exe
usr/lib/vorlane/Drowsel.exe Drowsel.exe
usr/lib/vorlane/reg.exe reg.exe
usr/bin/vorlane Vorlane.exe
usr/bin/vorlane-config VorlaneCfg.exe
usr/bin/vorlane-reg reg.exe
LIST
  [ -z "$(ls -A "$data")" ] || fail "--help or --version made a device: $(ls -A "$data")"
  run "$root/usr/bin/vorlane-config"
  [ $status -eq 1 ] && grep -q "no display" "$scratch/err" || fail "vorlane-config without a display: $status $(cat "$scratch/err")"
}

# A key of the service's in the scratch user's device, as reg.exe of the package shows it.
key() {
  env -u VORLANE_DEVICE_ROOT XDG_DATA_HOME="$data" HOME="$data" "$programs/reg.exe" query "HKLM\\SOFTWARE\\Apps\\Vorlane\\$1" 2>/dev/null
}

check_cycle() {
  data=$scratch/cycle-data
  rm -rf "$data" && mkdir -p "$data"
  env -u VORLANE_DEVICE_ROOT -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME="$data" HOME="$data" \
    "$programs/Vorlane.exe" </dev/null >/dev/null 2>"$scratch/service-err" &
  pid=$!
  trap 'kill -KILL $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
  tries=0
  until key Memory_Watch | grep -q MemoryTotalWas; do
    if ! kill -0 $pid 2>/dev/null; then
      wait $pid
      ended=$?
      fail "the service ended with $ended: $(cat "$scratch/service-err")"
    fi
    tries=$((tries + 1))
    [ $tries -lt 300 ] || fail "no cycle within 30 s: $(key Memory_Watch)"
    sleep 0.1
  done
  device=$data/vorlane
  key Memory_Watch | grep -q '^ *MemoryTotal  *REG_SZ  *[0-9]' || fail "no figure before the cleaning: $(key Memory_Watch)"
  key Settings | grep -q '^ *Time  *REG_SZ  *15$' || fail "the new device's period is not 15: $(key Settings)"
  for subkey in Exept ExeptBack; do
    key $subkey >/dev/null || fail "the new device has no $subkey"
  done
  for program in Vorlane.exe Hibernate.exe Drowsel.exe reg.exe; do
    [ -x "$device/Windows/$program" ] || fail "the device has no $program"
  done
}

# The unit's look for a running copy, as systemd would run it for a user: it lets the
# start go on while no Vorlane.exe of that user runs, whoever else runs one, and stops it
# beside one of the user's own. Stand-ins that only sleep play the copies, so that no
# device is needed. As root the user is a scratch one, apart from every other process.
check_condition() {
  unit=$root/usr/lib/systemd/user/vorlane.service
  if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null 2>&1; then
    uid=64999
    as_user="setpriv --reuid=$uid --regid=$uid --clear-groups"
  else
    uid=$(id -u)
    as_user=""
    ! pgrep -u "$uid" -x Vorlane.exe >/dev/null && ! pgrep -u "$uid" -x vorlane >/dev/null || skip "a copy of the service of this user runs already"
  fi
  condition=$(sed -n 's/^ExecCondition=//p' "$unit" | sed "s/%U/$uid/g")
  # systemd's own quoting, as far as this line uses it: /bin/sh -c '<script>'.
  script=$(printf '%s\n' "$condition" | sed -n "s|^/bin/sh -c '\\(.*\\)'\$|\\1|p")
  [ -n "$script" ] || fail "ExecCondition is not of the form /bin/sh -c '...': $condition"
  allows() { $as_user /bin/sh -c "$script"; }

  standins=$(mktemp -d)
  chmod 755 "$standins"
  pids=""
  trap 'kill $pids 2>/dev/null; rm -rf "$standins"' EXIT
  allows || fail "the unit would not start while no copy runs"
  # A copy runs under the program's device name, or under the command link's name.
  for name in Vorlane.exe vorlane; do
    cp "$(command -v sleep)" "$standins/$name"
    if [ -n "$as_user" ]; then
      "$standins/$name" 30 &
      other=$!
      pids="$pids $other"
      allows || fail "another user's $name keeps the unit from starting"
      kill $other
    fi
    $as_user "$standins/$name" 30 &
    own=$!
    pids="$pids $own"
    tries=0
    until pgrep -u "$uid" -x "$name" >/dev/null; do
      tries=$((tries + 1))
      [ $tries -lt 100 ] || fail "the user's stand-in $name never ran"
      sleep 0.05
    done
    allows
    ran=$?
    [ $ran -ge 1 ] && [ $ran -le 254 ] || fail "the unit would start a second copy beside $name (condition: $ran)"
    kill $own
    wait $own 2>/dev/null || :
  done
}

# The device's own install beside the package: the programs in Windows/, their catalogues
# and the registry, nothing of the package.
check_device() {
  device=$scratch-device
  rm -rf "$device"
  cmake --install "$build" --prefix "$device" >"$device.log" 2>&1 || fail "cmake --install: $(cat "$device.log")"
  found=$(cd "$device" && find . -mindepth 1 | sed 's|^\./||' | grep -v '^Windows/registry\.db-\(wal\|shm\)$' | sort)
  expected=$(printf '%s\n' Windows Windows/Drowsel.exe Windows/Hibernate.exe Windows/Vorlane.exe Windows/VorlaneCfg.exe \
    Windows/libvorlane_qtbox.so Windows/reg.exe Windows/registry.db \
    Windows/translations Windows/translations/vorlane_en.qm Windows/translations/vorlane_ru.qm | sort)
  [ "$found" = "$expected" ] || fail "the device install holds: $found"
  rm -rf "$device" "$device.log"
}

case $step in
  device) check_device ;;
  condition) check_condition ;;
  build)
    need cpack dpkg-deb dpkg-shlibdeps file
    rm -rf "$scratch" && mkdir -p "$scratch"
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
      fail "cpack: $(cat "$scratch/cpack.log")"
    deb=$(package)
    case ${deb##*/} in
      vorlane_"$version"-*_*.deb) ;;
      *) fail "the package is named ${deb##*/}" ;;
    esac
    dpkg-deb --field "$deb" Depends | grep -q 'libc6' || fail "no dependencies computed: $(dpkg-deb --field "$deb" Depends)" ;;
  unpack)
    need dpkg
    rm -rf "$root" && dpkg -x "$(package)" "$root" || fail "dpkg -x" ;;
  contents) check_contents ;;
  lintian)
    need lintian
    out=$(lintian --tag-display-limit 0 --fail-on error "$(package)" 2>&1) || fail "lintian:
$out"
    echo "$out" ;;
  desktop) check_desktop ;;
  unit) check_unit ;;
  programs) check_programs ;;
  cycle) check_cycle ;;
  *) fail "unknown step $step" ;;
esac
