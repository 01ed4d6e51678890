#!/usr/bin/env bash
# load and convert --data as a user runs them: exit codes, messages, what
# is written and what is not.
set -u
cli=$1
samples=$2
exports=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
failures=0
passes=0
check() {  # check DESCRIPTION COMMAND...: the command must succeed
  local what=$1
  shift
  if "$@"; then passes=$((passes + 1)); else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
expect() {  # expect CODE PATTERN -- ARGS...
  local code=$1 pattern=$2
  shift 3
  "$cli" "$@" >"$tmp/out" 2>"$tmp/err"
  local got=$?
  if [ "$got" -ne "$code" ] || ! grep -qE -- "$pattern" "$tmp/err" "$tmp/out"; then
    echo "FAIL: veltrana-cli $* exited $got (wanted $code, and /$pattern/)"; cat "$tmp/err"; failures=$((failures + 1))
  else
    passes=$((passes + 1))
  fi
}
db=$samples/clinic-5x
data=$exports/clinic-5x

# The samples hold three rows that do not fit: exit 1, or 0 when allowed.
expect 1 'loaded 12 tables.*30 loaded, 3 rejected' -- load "$db" --data "$data" --encoding cp850 --into one.db
check "report beside" grep -q '^Rows: 33 read, 30 loaded, 3 rejected' Harbour_Vet_Clinic-load/load-report.txt
check "rejects as read" grep -q 'Hamster' Harbour_Vet_Clinic-load/rejects/Pets.txt
expect 1 'Clients already exists' -- load "$db" --data "$data" --encoding cp850 --into one.db --report-dir r2
check "nothing written by a refused load" test ! -e r2
expect 0 'rejected' -- load "$db" --data "$data" --encoding cp850 --into one.db --mode replace --allow-rejects \
  --report-dir r3
# A dry run decides and checks, and writes nothing.
expect 1 'checked 12 tables.*3 rejected' -- load "$db" --data "$data" --encoding cp850 --into dry.db --dry-run \
  --report-dir r4
check "dry run writes nothing" test ! -e dry.db -a ! -e r4
# Usage errors, and errors before anything is written.
expect 2 'dates' -- load "$db" --data "$data" --into x.db --dates XYZ
expect 2 'into' -- load "$db" --data "$data"
expect 1 'never taken on the command line' -- load "$db" --data "$data" --into 'postgresql://u:secret@localhost/x'
check "no password shown" bash -c "! grep -q secret '$tmp/err'"
cp "$data/Rooms.csv" stray.csv
expect 1 'stray.csv: matches no form' -- load "$db" --data stray.csv --into y.db
check "nothing loaded for a stray file" test ! -e y.db
expect 1 'two files' -- load "$db" --data "$data/Rooms.csv" --file "Rooms=$tmp/stray.csv" --into z.db
expect 1 'is a file the load reads' -- load "$db" --file "Rooms=$tmp/stray.csv" --into "sqlite:$tmp/stray.csv"
check "an input is never the target" cmp -s stray.csv "$data/Rooms.csv"

# convert --data: structure and records of every sample in one command.
expect 1 'needs \{db\}' -- convert "$samples" -o c1 --data "$exports" --into c1.db --quiet
expect 0 '' -- convert "$samples" -o c2 --data "$exports" --into "sqlite:$tmp/c2/{db}/data.sqlite" --encoding cp850
for s in clinic-4x clinic-5x clinic-dfw; do
  check "$s loaded beside its conversion" test -s "c2/$s/data.sqlite" -a -s "c2/$s/report.txt"
  check "$s load report" grep -q '^Rows: 33 read, 30 loaded, 3 rejected' "c2/$s/load/load-report.txt"
done
# Client Card shares CLIENTS.DBM with Clients: its records are loaded once,
# into Clients, and Client Card is a view that answers them.
dfw=c2/clinic-dfw/data.sqlite
check "a form over another form's data file is a view" \
  test "$(sqlite3 "$dfw" "SELECT type FROM sqlite_master WHERE name = 'Client_Card'")" = view
check "its records are loaded once, into the table" \
  test "$(sqlite3 "$dfw" "SELECT count(*) FROM Clients")" -gt 0 -a \
  "$(sqlite3 "$dfw" "SELECT count(*) FROM Client_Card EXCEPT SELECT count(*) FROM Clients")" = ""
check "the view answers the table's rows" \
  test "$(sqlite3 "$dfw" "SELECT count(*) FROM (SELECT * FROM Client_Card EXCEPT SELECT * FROM Clients)")" = 0

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
