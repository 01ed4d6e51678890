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

# translate and table-check.
printf 'Sum = sumof\r\nIF = if\r\n' >"$tmp/table.trn"
printf 'if sumof x\r\nSumOf y' | "$cli" --table "$tmp/table.trn" translate >"$tmp/out"
if [ "$(cat "$tmp/out")" = "$(printf 'IF Sum x\nSum y')" ] && [ "$(tail -c1 "$tmp/out" | od -An -c | tr -d ' ')" != '\n' ]; then
  passes=$((passes + 1)); else echo "FAIL: translate gave $(od -c "$tmp/out")"; failures=$((failures + 1)); fi
expect 1 'Cannot open .*missing.trn' -- --table "$tmp/missing.trn" translate
printf 'A = x\r\nB = x \\\\ y\r\nnonsense\r\n' >"$tmp/bad.trn"
cp "$tmp/bad.trn" "$tmp/bad.before"
expect 1 '^veltrana-cli: Illegal Line 3 \(result code 1\)' -- table-check "$tmp/bad.trn" --write
cmp -s "$tmp/bad.trn" "$tmp/bad.before" && passes=$((passes + 1)) || { echo "FAIL: an illegal table was written"; failures=$((failures + 1)); }
printf 'A = x\nB = x \\\\ y\n' >"$tmp/good.trn"
expect 0 'B = x' -- table-check "$tmp/good.trn" --write
if [ "$(od -An -c "$tmp/good.trn" | tr -s ' ' | tr -d '\n')" = "$(printf 'B = x \\\\ y\r\nA = x\r\n' | od -An -c | tr -s ' ' | tr -d '\n')" ]; then
  passes=$((passes + 1)); else echo "FAIL: table-check --write gave $(od -c "$tmp/good.trn")"; failures=$((failures + 1)); fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
