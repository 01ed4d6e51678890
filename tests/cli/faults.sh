#!/usr/bin/env bash
# veltrana-cli under hostile surroundings:
# - every sample database and the DataEase program directory made
#   read-only: every command works, and no file of them changes (content
#   hashes, times and the file list compared before and after);
# - standard output on a full device, and -o to a full device or to a path
#   that cannot be created: a message naming the file and exit 1;
# - -o naming one of the command's inputs: refused, the input unchanged.
set -u
cli=$1
samples=$2
dease=$3
tmp=$(mktemp -d)
trap 'chmod -R u+w "$tmp"; rm -rf "$tmp"' EXIT
failures=0
passes=0
ok() { passes=$((passes + 1)); }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

state() {  # state DIR...: every file's hash, size, time and mode
  find "$@" -print0 | sort -z | xargs -0 stat -c '%n %s %Y %a' && find "$@" -type f -print0 | sort -z | xargs -0 sha256sum
}

cp -r "$samples" "$tmp/databases"
cp -r "$dease" "$tmp/dease"
printf 'SUM_OF = sum \\\\ of\r\n' >"$tmp/table.trn"
chmod -R a-w "$tmp/databases" "$tmp/dease"
before=$(state "$tmp/databases" "$tmp/dease")
for db in "$tmp"/databases/*/; do
  for args in "databases $db" "forms $db" "inspect $db" "sql $db" "sql $db --dialect sqlserver --case upper" \
              "brl $db" "rel $db"; do
    # shellcheck disable=SC2086
    if "$cli" --depath "$tmp/dease" --table "$tmp/table.trn" $args >"$tmp/out" 2>"$tmp/err" && [ -s "$tmp/out" ]; then ok
    else fail "veltrana-cli $args on a read-only database"; cat "$tmp/err"; fi
  done
done
after=$(state "$tmp/databases" "$tmp/dease")
[ "$before" = "$after" ] && ok || { fail "a read-only database changed"; diff <(echo "$before") <(echo "$after"); }

# Failing output. Every command that writes text, to standard output on a
# full device and to files that cannot be written.
db="$samples/clinic-5x"
expect_error() {  # expect_error PATTERN ARGS...
  local pattern=$1
  shift
  "$cli" "$@" >"$tmp/out" 2>"$tmp/err"
  local got=$?
  if [ $got -eq 1 ] && grep -qE -- "$pattern" "$tmp/err"; then ok; else
    fail "veltrana-cli $* exited $got"; cat "$tmp/err"; fi
}
for args in "databases $samples/clinic-4x" "forms $db" "inspect $db" "sql $db" "brl $db" "rel $db"; do
  # shellcheck disable=SC2086
  "$cli" --depath "$dease" $args >/dev/full 2>"$tmp/err"
  got=$?
  if [ $got -eq 1 ] && grep -qE '^veltrana-cli: Cannot write standard output: No space left on device' "$tmp/err"; then ok
  else fail "veltrana-cli $args >/dev/full exited $got"; cat "$tmp/err"; fi
done
for command in sql brl rel; do
  expect_error '^veltrana-cli: Cannot write /dev/full: No space left on device' "$command" "$db" -o /dev/full
  expect_error "^veltrana-cli: Cannot create $tmp/none/out.$command: No such file or directory" \
    "$command" "$db" -o "$tmp/none/out.$command"
  expect_error "^veltrana-cli: Cannot create $tmp/databases: Is a directory" "$command" "$db" -o "$tmp/databases"
done
for args in "--table $tmp/table.trn translate" "table-check $tmp/table.trn"; do
  # shellcheck disable=SC2086
  echo 'sum of x' | "$cli" $args >/dev/full 2>"$tmp/err"
  got=$?
  if [ $got -eq 1 ] && grep -qE '^veltrana-cli: Cannot write standard output' "$tmp/err"; then ok
  else fail "veltrana-cli $args >/dev/full exited $got"; cat "$tmp/err"; fi
done

# -o naming one of the command's own inputs: the dictionary (by its name,
# another spelling or a hard link), a definition, the relationships data,
# the table. Refused with exit 1, and the file stays byte for byte.
cp -r "$samples/clinic-5x" "$tmp/own"
cp "$tmp/table.trn" "$tmp/own.trn"
ln "$tmp/own/rdrrcaaa.dbm" "$tmp/alias.dbm"
collide() {  # collide VICTIM ARGS...
  local victim=$1
  shift
  local sum
  sum=$(sha256sum <"$victim")
  expect_error "^veltrana-cli: Cannot write .*: it is the input file " "$@"
  [ "$(sha256sum <"$victim")" = "$sum" ] && ok || fail "veltrana-cli $* changed $victim"
}
for command in sql brl rel; do
  collide "$tmp/own/rdrrcaaa.dbm" "$command" "$tmp/own" -o "$tmp/own/rdrrcaaa.dbm"
  collide "$tmp/own/rdrrcaaa.dbm" "$command" "$tmp/own" -o "$tmp/own/../own/rdrrcaaa.dbm"
  collide "$tmp/own/rdrrcaaa.dbm" "$command" "$tmp/own" -o "$tmp/alias.dbm"
  collide "$tmp/own/RELATION.DBM" "$command" "$tmp/own" -o "$tmp/own/RELATION.DBM"
done
collide "$tmp/own/CLIENTS.TDF" sql "$tmp/own" -o "$tmp/own/CLIENTS.TDF"
collide "$tmp/own/CLIENTS.TDF" brl "$tmp/own" -o "$tmp/own/CLIENTS.TDF"
collide "$tmp/own.trn" --table "$tmp/own.trn" brl "$tmp/own" -o "$tmp/own.trn"
# An output beside the inputs that is none of them is written.
if "$cli" sql "$tmp/own" -o "$tmp/own/out.sql" 2>"$tmp/err" && [ -s "$tmp/own/out.sql" ]; then ok
else fail "sql -o beside the database"; cat "$tmp/err"; fi
# A --table that names no file is a usage error.
"$cli" --table "" brl "$tmp/own" >/dev/null 2>"$tmp/err"
[ $? -eq 2 ] && ok || fail "--table \"\" is not a usage error"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
