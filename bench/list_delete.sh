#!/bin/sh
# A Delete of the first entry of a long exceptions list (ENTRIES, 100 000), as the list page
# makes it: one whole list_editor process (the store's shift, the removal of the old last
# value and "Index", in one transaction), against the same statements given to the sqlite3
# shell in one transaction. Each run starts from its own copy of the same seeded registry;
# min and median of RUNS (3), in milliseconds.
#   bench/list_delete.sh BUILD_DIR [ENTRIES] [RUNS]
set -eu
build=$(cd "${1:?usage: list_delete.sh BUILD_DIR [ENTRIES] [RUNS]}" && pwd)
entries=${2:-100000}
runs=${3:-3}
editor=$build/tests/list_editor

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The seeded registry, emptied of its log when the seeding program ended.
mkdir -p "$work/seed/Windows"
VORLANE_DEVICE_ROOT=$work/seed "$editor" seed "$entries"
db=$work/seed/Windows/registry.db

# name_hex TEXT: the stored form of a name, UTF-16LE of ASCII.
name_hex() {
  printf '%s' "$1" | od -An -tx1 -v | tr -d ' \n' | sed 's/\(..\)/\100/g'
}

key=$(sqlite3 "$db" "SELECT key FROM vals WHERE name = x'$(name_hex 1)' LIMIT 1")
index_fold=$(sqlite3 "$db" "SELECT hex(fold) FROM vals WHERE key = $key AND name = x'$(name_hex Index)'")
left=$((entries - 1))
{
  echo "PRAGMA synchronous=FULL;"
  echo "BEGIN IMMEDIATE;"
  awk -v n="$entries" -v key="$key" '
    function hex(k,   s, i) { s = ""; for (i = 1; i <= length(k); i++) s = s "3" substr(k, i, 1) "00"; return s }
    BEGIN {
      for (k = 1; k < n; k++)
        printf "UPDATE vals SET data = (SELECT data FROM vals WHERE key = %s AND fold = x'\''%s'\'') WHERE key = %s AND fold = x'\''%s'\'';\n", key, hex(k + 1), key, hex(k)
      printf "DELETE FROM vals WHERE key = %s AND fold = x'\''%s'\'';\n", key, hex(n)
    }'
  echo "UPDATE vals SET data = x'$(name_hex "$left")0000' WHERE key = $key AND fold = x'$index_fold';"
  echo "COMMIT;"
} >"$work/delete.sql"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# fresh DIR: a copy of the seeded registry in DIR/Windows.
fresh() {
  rm -rf "$1"
  mkdir -p "$1/Windows"
  cp "$db" "$1/Windows/"
}

# check DIR: the first entry is gone and "Index" is one less.
check() {
  VORLANE_DEVICE_ROOT=$1 "$editor" read >"$work/list"
  [ "$(sed -n 1p "$work/list")" = "$left" ] && [ "$(sed -n 2p "$work/list")" = "e2.exe" ] ||
    { echo "the Delete left the list wrong" >&2; exit 1; }
}

stats() {
  sort -n | awk '{ v[NR] = $1 } END { printf "min %d ms, median %d ms", v[1], v[int((NR + 1) / 2)] }'
}

: >"$work/store.ms"
: >"$work/shell.ms"
run=1
while [ "$run" -le "$runs" ]; do
  fresh "$work/run"
  start=$(now_ms)
  VORLANE_DEVICE_ROOT=$work/run "$editor" delete "$entries" 0
  echo $(($(now_ms) - start)) >>"$work/store.ms"
  check "$work/run"

  fresh "$work/run"
  start=$(now_ms)
  sqlite3 "$work/run/Windows/registry.db" <"$work/delete.sql" >/dev/null
  echo $(($(now_ms) - start)) >>"$work/shell.ms"
  check "$work/run"
  run=$((run + 1))
done

echo "Delete of the first of $entries entries, $runs runs:"
echo "  list_editor (the list page's Delete): $(stats <"$work/store.ms")"
echo "  sqlite3 shell, same statements, one transaction: $(stats <"$work/shell.ms")"
