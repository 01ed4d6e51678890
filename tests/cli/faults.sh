#!/usr/bin/env bash
# veltrana-cli under hostile surroundings:
# - every sample database and the DataEase program directory made
#   read-only: every command works, and no file of them changes (content
#   hashes, times and the file list compared before and after);
# - standard output on a full device, and -o to a full device or to a path
#   that cannot be created: a message naming the file and exit 1.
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

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
