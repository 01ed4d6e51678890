#!/usr/bin/env bash
# The cases only Windows has, for veltrana-cli.exe under Wine: drive-letter
# and long-form paths with either separator, a database whose file names
# differ in letter case from the names its dictionary holds, a read-only
# output file, an output path that cannot be made, an output that is the
# input under another letter case, and the diagram command of a build
# without Graphviz. Outputs are compared with the Linux program's.
# Usage: windows_cases.sh LINUX_CLI WINDOWS_CLI SAMPLES  (WINEPREFIX set)
set -uo pipefail
linux=$1 windows=$2 samples=$(realpath "$3")
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
winpath() { echo "Z:${1//\//\\}"; }  # Wine's drive Z: is the root directory
win() { wine "$windows" "$@"; }

db=$samples/clinic-5x
# --time-columns: no warning on standard error, which is compared too.
expected=$("$linux" sql "$db" --dialect postgresql --time-columns)
[ -n "$expected" ] || fail "the Linux program wrote no SQL"
for path in "$(winpath "$db")" "$(winpath "$db")\\" "Z:$db/" "\\\\?\\$(winpath "$db")"; do
  [ "$(win sql "$path" --dialect postgresql --time-columns 2>&1)" == "$expected" ] || fail "sql through $path differs"
done

# File names in another letter case than the dictionary's.
mkdir "$work/mixed"
for f in "$db"/*; do
  name=$(basename "$f")
  case $name in
    [A-M]*) cp "$f" "$work/mixed/${name,,}" ;;
    *) cp "$f" "$work/mixed/$name" ;;
  esac
done
[ "$(win --table "$(winpath "$PWD/samples/clinic.trn")" brl "$(winpath "$work/mixed")" 2>&1)" == \
  "$("$linux" --table samples/clinic.trn brl "$db" 2>&1)" ] || fail "brl of the mixed-case copy differs"
[ "$(win inspect "$(winpath "$work/mixed")" | grep -c '"fileName"')" == \
  "$("$linux" inspect "$work/mixed" | grep -c '"fileName"')" ] || fail "inspect of the mixed-case copy differs"

# A read-only output is not replaced.
echo old >"$work/locked.sql"
chmod a-w "$work/locked.sql"
message=$(win sql "$db" -o "$(winpath "$work/locked.sql")" 2>&1)
status=$?
[ $status -eq 1 ] && [[ $message == *"Cannot create "*"locked.sql: Permission denied"* ]] ||
  fail "read-only output: status $status, message: $message"
[ "$(cat "$work/locked.sql")" == old ] || fail "the read-only output was changed"

# An output in a directory that does not exist.
message=$(win sql "$db" -o "$(winpath "$work/no/such/out.sql")" 2>&1)
status=$?
[ $status -eq 1 ] && [[ $message == *"Cannot create "*"out.sql: No such file or directory"* ]] ||
  fail "uncreatable output: status $status, message: $message"

# The dictionary under another letter case is still the input.
before=$(md5sum "$work/mixed"/* | md5sum)
message=$(win sql "$(winpath "$work/mixed")" -o "$(winpath "$work/mixed")\\rdrrcaaa.DBM" 2>&1)
status=$?
[ $status -eq 1 ] && [[ $message == *"it is the input file"* ]] || fail "output over the input: $status, $message"
[ "$(md5sum "$work/mixed"/* | md5sum)" == "$before" ] || fail "the input was changed"

# No Graphviz in the Windows build: a clear error.
message=$(win diagram "$db" -o "$(winpath "$work/d.svg")" 2>&1)
status=$?
[ $status -eq 1 ] && [[ $message == *"diagrams are not available"* ]] || fail "diagram: status $status, $message"

[ $failures -eq 0 ] && echo "Windows cases: all passed"
exit $((failures > 0))
