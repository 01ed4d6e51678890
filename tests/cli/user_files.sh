#!/usr/bin/env bash
# Nothing the user owns is touched:
# - an output that is any file of the database (whatever the command
#   reads), another letter case of one, or a new name DataEase would take
#   for one is refused with exit 1, and nothing is created;
# - convert never writes into a database directory, never replaces a file
#   it did not write, and gives a database folder no name of the index;
# - a run removes the new files a killed run left of what it writes, and
#   nothing else.
set -u
cli=$1
samples=$2
dease=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
passes=0
ok() { passes=$((passes + 1)); }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

state() {  # state DIR...: every entry (hidden ones too) and every file's hash
  find "$@" -print0 | sort -z | xargs -0 stat -c '%n %s %Y %a' && find "$@" -type f -print0 | sort -z | xargs -0 sha256sum
}

# The databases as a user may have them: names in either letter case.
cp -r "$samples/clinic-5x" "$tmp/x"
mv "$tmp/x/CLIENTS.TDF" "$tmp/x/clients.tdf"
cp -r "$samples/clinic-4x" "$tmp/y"
mv "$tmp/y/CLIENTS.DBA" "$tmp/y/clients.dba"
cp -r "$samples/clinic-dfw" "$tmp/w"
cp -r "$dease" "$tmp/dease"
mkdir "$tmp/t"
printf 'SUM_OF = sum \\\\ of\r\n' >"$tmp/t/clinic.trn"
protected=("$tmp/x" "$tmp/y" "$tmp/w" "$tmp/dease" "$tmp/t")

# refused WHY ARGS...: exit 1 with "Cannot write", and no file of the
# protected directories changed, appeared or vanished.
refused() {
  local why=$1
  shift
  local before
  before=$(state "${protected[@]}")
  "$cli" --depath "$tmp/dease" "$@" >"$tmp/out" 2>"$tmp/err"
  local got=$?
  if [ $got -ne 1 ] || ! grep -qE '^veltrana-cli: Cannot (write|create|convert)' "$tmp/err"; then
    fail "$why: veltrana-cli $* exited $got"; cat "$tmp/err"
  elif [ "$before" != "$(state "${protected[@]}")" ]; then
    fail "$why: veltrana-cli $* changed the user's files"; diff <(echo "$before") <(state "${protected[@]}")
  else ok; fi
}

#       why                                    command and output
refused "a report's query definition"          brl "$tmp/x" -o "$tmp/x/STATEMNT.TDE"
refused "another report's query definition"    brl "$tmp/x" -o "$tmp/x/OVERDUE.TDE"
refused "a report file not on disk"            rel "$tmp/x" -o "$tmp/x/STATEMNT.RPT"
refused "a definition in another case"         sql "$tmp/x" -o "$tmp/x/CLIENTS.TDF"
refused "the dictionary in another case"       sql "$tmp/x" -o "$tmp/x/RDRRCAAA.DBM"
refused "a second dictionary"                  sql "$tmp/x" -o "$tmp/x/rdrrzaaa.dbm"
refused "a form's data file not on disk"       rel "$tmp/x" -o "$tmp/x/clients.dbm"
refused "a new name of a DataEase kind"        sql "$tmp/x" -o "$tmp/x/new.tdf"
refused "the same, through .."                 brl "$tmp/x" -o "$tmp/y/../x/NEW.DBA"
refused "a directory of a DataEase kind"       dictionary "$tmp/x" -o "$tmp/x/pages.dbm"
refused "a 4.x definition, step one"           sql "$tmp/y" -o "$tmp/y/CLIENTS.DBA"
refused "a 4.x definition, step two"           brl "$tmp/y" -o "$tmp/y/clients.dba"
refused "a report's file (4.x)"                rel "$tmp/y" -o "$tmp/y/statemnt.dbf"
refused "a layout the objects name (DfW)"      brl "$tmp/w" -o "$tmp/w/CLICARD.DFW"
refused "a system form's definition"           sql "$tmp/x" -o "$tmp/dease/RELATION.TDS"
refused "the table in another case"            --table "$tmp/t/clinic.trn" brl "$tmp/x" -o "$tmp/t/CLINIC.TRN"
# Beside the database, a name of no DataEase kind is written.
if "$cli" sql "$tmp/x" -o "$tmp/x/schema.sql" 2>"$tmp/err" && [ -s "$tmp/x/schema.sql" ]; then ok
else fail "sql -o beside the database"; cat "$tmp/err"; fi
rm -f "$tmp/x/schema.sql"

# convert: never into or below a database directory, however named.
ln -s "$tmp/x" "$tmp/link"
refused "convert into the database"            convert "$tmp/x" -o "$tmp/x"
refused "convert below the database"           convert "$tmp/x" -o "$tmp/x/out"
refused "convert below it through a link"      convert "$tmp/x" -o "$tmp/link/out"
refused "convert below it through .."          convert "$tmp/x/rdrrcaaa.dbm" -o "$tmp/t/../x/a/b"

# A folder holding a file convert did not write is left alone: the
# database gets the next free name, and the index says so. A second run
# finds its own folder again.
mkdir -p "$tmp/conv/x"
echo mine >"$tmp/conv/x/ansi.sql"
for run in 1 2; do
  if "$cli" convert "$tmp/x" -o "$tmp/conv" 2>"$tmp/err" && [ "$(cat "$tmp/conv/x/ansi.sql")" = mine ] &&
     [ -s "$tmp/conv/x-2/ansi.sql" ] && [ ! -e "$tmp/conv/x-3" ] &&
     grep -q '"note": "x holds files convert did not write; written into x-2"' "$tmp/conv/index.json" &&
     grep -q '^note: x holds files convert did not write; written into x-2$' "$tmp/conv/index.txt"; then ok
  else fail "convert beside a user's folder, run $run"; cat "$tmp/err"; ls -a "$tmp/conv" "$tmp/conv/x"; fi
done
# A file added to convert's own folder makes it the user's.
echo notes >"$tmp/conv/x-2/notes.txt"
if "$cli" convert "$tmp/x" -o "$tmp/conv" 2>/dev/null && [ -s "$tmp/conv/x-3/ansi.sql" ] &&
   [ "$(cat "$tmp/conv/x-2/notes.txt")" = notes ]; then ok; else fail "a user's file in convert's folder"; fi
# An output directory whose index convert did not write is refused.
mkdir "$tmp/out2"
echo mine >"$tmp/out2/index.txt"
refused "an index convert did not write"       convert "$tmp/x" -o "$tmp/out2"
[ "$(ls -A "$tmp/out2")" = index.txt ] && ok || fail "a refused convert left files: $(ls -A "$tmp/out2")"

# Database directories named like the index get other folders.
mkdir -p "$tmp/tree"
cp -r "$samples/clinic-4x" "$tmp/tree/index.json"
cp -r "$samples/clinic-5x" "$tmp/tree/INDEX.TXT"
if "$cli" convert "$tmp/tree" -o "$tmp/out3" 2>"$tmp/err" && [ -f "$tmp/out3/index.json" ] &&
   [ -f "$tmp/out3/index.txt" ] && [ -s "$tmp/out3/index.json-2/ansi.sql" ] && [ -s "$tmp/out3/INDEX.TXT-2/ansi.sql" ]; then ok
else fail "databases named index.json and INDEX.TXT"; cat "$tmp/err"; ls -a "$tmp/out3"; fi

# A tree converted into itself: each database directory keeps its bytes,
# and its outputs go to a folder beside it.
mkdir "$tmp/tree2"
cp -r "$samples/clinic-5x" "$tmp/tree2/"
before=$(state "$tmp/tree2/clinic-5x")
if "$cli" convert "$tmp/tree2" -o "$tmp/tree2" 2>"$tmp/err" && [ "$before" = "$(state "$tmp/tree2/clinic-5x")" ] &&
   [ -s "$tmp/tree2/clinic-5x-2/ansi.sql" ]; then ok
else fail "a tree converted into itself"; cat "$tmp/err"; ls -a "$tmp/tree2"; fi

# Stale new files: only those of the files written, of the writer's own
# pattern, older than the run and held by no writer, are removed.
mkdir "$tmp/s"
for name in .out.sql.abc123 .out.sql.Zz0009 .out.sql.abc12 .out.sql.abc1234 .other.sql.abc123 out.sql.abc123 \
            .out.sql.held00 .out.sql.newer0; do
  echo x >"$tmp/s/$name"
done
touch -d '-1 hour' "$tmp/s"/.out.sql.* "$tmp/s"/.other.sql.* "$tmp/s/out.sql.abc123"
touch -d '+1 hour' "$tmp/s/.out.sql.newer0"
flock "$tmp/s/.out.sql.held00" sleep 30 &
holder=$!
sleep 0.2
"$cli" sql "$tmp/x" -o "$tmp/s/out.sql" 2>"$tmp/err" || { fail "sql -o beside stale new files"; cat "$tmp/err"; }
kill "$holder"
wait "$holder" 2>/dev/null
left=$(LC_ALL=C ls -A "$tmp/s" | tr '\n' ' ')
[ "$left" = ".other.sql.abc123 .out.sql.abc12 .out.sql.abc1234 .out.sql.held00 .out.sql.newer0 out.sql out.sql.abc123 " ] && ok ||
  fail "stale new files: left $left"
# convert's folders: a killed run's new file is convert's, and goes.
echo partial >"$tmp/conv/x-2/.model.json.AbC123"
touch -d '-1 hour' "$tmp/conv/x-2/.model.json.AbC123"
rm "$tmp/conv/x-2/notes.txt"
rm -r "$tmp/conv/x-3"
if "$cli" convert "$tmp/x" -o "$tmp/conv" 2>/dev/null && [ ! -e "$tmp/conv/x-2/.model.json.AbC123" ] && [ ! -e "$tmp/conv/x-3" ]; then ok
else fail "convert and a killed run's new file"; ls -a "$tmp/conv" "$tmp/conv/x-2"; fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
