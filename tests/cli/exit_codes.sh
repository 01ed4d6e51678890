#!/usr/bin/env bash
# Runs veltrana-cli as a user would and checks exit codes and messages:
# 0 success, 1 failure with "veltrana-cli: " on standard error, 2 usage.
set -u
cli=$1
samples=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
passes=0

expect() {  # expect CODE STDERR-PATTERN -- ARGS...
  local code=$1 pattern=$2
  shift 3
  "$cli" "$@" >"$tmp/out" 2>"$tmp/err"
  local got=$?
  if [ "$got" -ne "$code" ] || ! grep -qE -- "$pattern" "$tmp/err" "$tmp/out"; then
    echo "FAIL: veltrana-cli $* exited $got (wanted $code)"; cat "$tmp/err"; failures=$((failures + 1))
  else
    passes=$((passes + 1))
  fi
}

expect 0 'Usage' -- --help
expect 0 'veltrana-cli [0-9]' -- --version
expect 2 'subcommand' --
expect 2 'required' -- forms
expect 2 'xyz' -- forms a b xyz
expect 2 'nosuch' -- nosuch
expect 0 'Clients' -- forms "$samples/clinic-4x"
expect 0 'DfW  Harbour' -- databases "$samples/clinic-dfw"
expect 0 '"forms"' -- inspect "$samples/clinic-5x/rdrrcaaa.dbm"
expect 1 '^veltrana-cli: Cannot open .*: No such file or directory' -- forms "$tmp/rdrrxaaa.dbm"
expect 1 '^veltrana-cli: no dictionary file' -- forms "$tmp"
expect 1 '^veltrana-cli: not a directory' -- databases "$tmp/none"

# Hostile dictionaries: random bytes, a truncated header, a FIFO.
head -c 5000 /dev/urandom >"$tmp/rdrrraaa.dbm"
"$cli" inspect "$tmp/rdrrraaa.dbm" >/dev/null 2>"$tmp/err"
rc=$?
if [ $rc -ne 0 ] && [ $rc -ne 1 ]; then echo "FAIL: random dictionary gave exit $rc"; failures=$((failures + 1)); else passes=$((passes + 1)); fi
printf 'ab' >"$tmp/rdrrtaaa.dbm"
expect 1 'unexpected end of file' -- inspect "$tmp/rdrrtaaa.dbm"
mkfifo "$tmp/rdrrfaaa.dbm"
expect 1 'Cannot open' -- forms "$tmp/rdrrfaaa.dbm"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
