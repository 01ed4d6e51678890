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

# A header no DataEase wrote (version code 91) reads as an empty database;
# every command that writes an output refuses it, inspect dumps it and
# fails, and databases lists it with its error beside the good one.
mkdir -p "$tmp/odd"
{ printf '\000\000\133Random'; head -c 58 /dev/zero; } >"$tmp/odd/rdrrqaaa.dbm"
odd_error='^veltrana-cli: .*rdrrqaaa.dbm is not a DataEase dictionary: version code 91$'
for command in forms "sql --dialect postgresql" "sql --dialect ansi" brl rel "dictionary -o $tmp/odd-page" \
               "diagram -o $tmp/odd.svg"; do
  # shellcheck disable=SC2086
  expect 1 "$odd_error" -- $command "$tmp/odd/rdrrqaaa.dbm"
done
expect 1 "$odd_error" -- inspect "$tmp/odd/rdrrqaaa.dbm"
grep -q '"forms"' "$tmp/out" && passes=$((passes + 1)) || { echo "FAIL: inspect of an odd header"; failures=$((failures + 1)); }
expect 1 'rdrrqaaa.dbm is not a DataEase dictionary: version code 91' -- convert "$tmp/odd" -o "$tmp/odd-out"
grep -q '"status": "failed"' "$tmp/odd-out/odd/report.json" && passes=$((passes + 1)) ||
  { echo "FAIL: convert's report of an odd header"; failures=$((failures + 1)); }
cp "$samples/clinic-5x/rdrrcaaa.dbm" "$tmp/odd/"
expect 1 '^veltrana-cli: 1 dictionary file is unreadable$' -- databases "$tmp/odd"
grep -q $'^rdrrcaaa.dbm\t5.x' "$tmp/out" && grep -q $'^rdrrqaaa.dbm\tunreadable: .*version code 91$' "$tmp/out" &&
  passes=$((passes + 1)) || { echo "FAIL: databases lists every dictionary"; cat "$tmp/out"; failures=$((failures + 1)); }

# translate and table-check.
printf 'Sum = sumof\r\nIF = if\r\n' >"$tmp/table.trn"
printf 'if sumof x\r\nSumOf y' | "$cli" --table "$tmp/table.trn" translate >"$tmp/out"
if [ "$(cat "$tmp/out")" = "$(printf 'IF Sum x\nSum y')" ] && [ "$(tail -c1 "$tmp/out" | od -An -c | tr -d ' ')" != '\n' ]; then
  passes=$((passes + 1)); else echo "FAIL: translate gave $(od -c "$tmp/out")"; failures=$((failures + 1)); fi
expect 1 'Cannot open .*missing.trn' -- --table "$tmp/missing.trn" translate
# The illegal line is numbered as in the file: the two-part line below it
# would move up on a legal table, but nothing moves on an illegal one.
printf 'A = x\r\nnonsense\r\nB = x \\\\ y\r\n' >"$tmp/bad.trn"
cp "$tmp/bad.trn" "$tmp/bad.before"
expect 1 '^veltrana-cli: Illegal Line 2 \(result code 1\)' -- table-check "$tmp/bad.trn" --write
cmp -s "$tmp/bad.trn" "$tmp/bad.before" && passes=$((passes + 1)) || { echo "FAIL: an illegal table was written"; failures=$((failures + 1)); }
printf 'A = x\nB = x \\\\ y\n' >"$tmp/good.trn"
expect 0 'B = x' -- table-check "$tmp/good.trn" --write
if [ "$(od -An -c "$tmp/good.trn" | tr -s ' ' | tr -d '\n')" = "$(printf 'B = x \\\\ y\r\nA = x\r\n' | od -An -c | tr -s ' ' | tr -d '\n')" ]; then
  passes=$((passes + 1)); else echo "FAIL: table-check --write gave $(od -c "$tmp/good.trn")"; failures=$((failures + 1)); fi

# brl and rel, on databases made for them: shop (forms Alpha, Beta, Gamma,
# each with a field "Total Due" with a lower limit and a two-line
# derivation), broken (the same, without Beta's definition file) and linked
# (shop with one relationship between Alpha and Gamma).
succeeds() {  # succeeds ARGS...: exit 0, standard output in $tmp/out
  if "$cli" "$@" >"$tmp/out" 2>"$tmp/err"; then passes=$((passes + 1)); else
    echo "FAIL: veltrana-cli $* exited $?"; cat "$tmp/err"; failures=$((failures + 1)); fi
}
same() {  # same FILE PRINTF-FORMAT WHAT
  if printf "$2" | cmp -s - "$1"; then passes=$((passes + 1)); else
    echo "FAIL: $3 gave"; od -c "$1" | head -20; failures=$((failures + 1)); fi
}
if [ $# -ge 3 ] && "$3" "$tmp/fx"; then
  shop="$tmp/fx/shop"
  lines() { printf '%s|Total Due|Lower=0\\r\\n%s|Total Due|Derivation=%s%s%s\\r\\n' "$1" "$1" "${3:-Qty *}" "$2" Price; }
  all="$(lines Alpha '\\')$(lines Beta '\\')$(lines Gamma '\\')"
  succeeds brl "$shop"
  same "$tmp/out" "$all" "brl"
  succeeds brl "$shop" Gamma alpha --eol '#;' -o "$tmp/two.brl"
  same "$tmp/two.brl" "$(lines Gamma '#')$(lines Alpha '#')" "brl with forms and --eol"
  printf 'Count = QTY\r\n' >"$tmp/brl.trn"
  succeeds --table "$tmp/brl.trn" brl "$shop" Beta
  same "$tmp/out" "$(lines Beta '\\' 'Count *')" "brl with --table"
  expect 1 '^veltrana-cli: Cannot write /dev/full: No space left on device' -- brl "$shop" -o /dev/full
  expect 1 '^veltrana-cli: Cannot create .*/none/x.brl: No such file or directory' -- brl "$shop" -o "$tmp/none/x.brl"
  expect 1 '^veltrana-cli: no form named "Delta"' -- brl "$shop" Alpha Delta
  expect 1 '^veltrana-cli: Cannot open .*/broken/Beta.DBA' -- brl "$tmp/fx/broken" -o "$tmp/partial.brl"
  same "$tmp/partial.brl" "$(lines Alpha '\\')" "brl stopped by a missing definition"
  expect 1 '^veltrana-cli: Cannot open .*missing.trn' -- --table "$tmp/missing.trn" brl "$shop"

  linked="$tmp/fx/linked"
  succeeds rel "$linked"
  same "$tmp/out" 'Alpha,Gamma,Total Due,Total Due,,,,\r\n' "rel"
  succeeds rel "$linked" -o "$tmp/linked.rel"
  same "$tmp/linked.rel" 'Alpha,Gamma,Total Due,Total Due,,,,\r\n' "rel -o"
  succeeds rel "$shop" -o "$tmp/shop.rel"
  same "$tmp/shop.rel" '' "rel without relationships"
  expect 1 '^veltrana-cli: Cannot write /dev/full: No space left on device' -- rel "$linked" -o /dev/full
  expect 1 '^veltrana-cli: Cannot create .*/none/x.rel: No such file or directory' -- rel "$linked" -o "$tmp/none/x.rel"
else
  echo "FAIL: no databases for brl and rel"; failures=$((failures + 1))
fi

# sql, on a sample and on the same databases: each form's lines end in CR LF,
# then an empty line.
expect 0 '^CREATE TABLE "Invoice Lines" \(' -- sql "$samples/clinic-5x" --case proper
if [ -d "$tmp/fx/shop" ]; then
  shop="$tmp/fx/shop"
  sqlform() {  # sqlform FORM COLUMN: the printf format of one form's text
    printf '/* DataEase to SQL table definition conversion by Veltrana\\r\\nDataEase form: %s */\\r\\n\\r\\nCREATE TABLE %s (\\r\\n%-21sCHAR(   10) \\r\\n);\\r\\n\\r\\n\\r\\n' "$1" "$1" "$2"
  }
  succeeds sql "$shop"
  same "$tmp/out" "$(sqlform Alpha Total_Due)$(sqlform Beta Total_Due)$(sqlform Gamma Total_Due)" "sql"
  succeeds sql "$shop" gamma Alpha --dialect sqlserver --case upper -o "$tmp/two.sql"
  same "$tmp/two.sql" "$(sqlform Gamma TOTAL_DUE)$(sqlform Alpha TOTAL_DUE)" "sql with forms"
  expect 1 '^veltrana-cli: no form named "Delta"' -- sql "$shop" Alpha Delta -o "$tmp/delta.sql"
  [ ! -e "$tmp/delta.sql" ] && passes=$((passes + 1)) || { echo "FAIL: sql with an unknown form wrote a file"; failures=$((failures + 1)); }
  expect 1 '^veltrana-cli: Cannot write /dev/full: No space left on device' -- sql "$shop" -o /dev/full
  expect 1 '^veltrana-cli: Cannot open .*/broken/Beta.DBA' -- sql "$tmp/fx/broken" -o "$tmp/partial.sql"
  same "$tmp/partial.sql" "$(sqlform Alpha Total_Due)" "sql stopped by a missing definition"
  expect 2 'oracle not in' -- sql "$shop" --dialect oracle
  expect 2 'title not in' -- sql "$shop" --case title
fi

# The worked example of the SQL text's relationships block comes out byte
# for byte from a freshly opened database: the linking field of Customers is
# found although the generator rewrote its name before the relationships
# were read.
if [ -d "$tmp/fx/worked" ]; then
  worked="$tmp/fx/worked"
  succeeds sql "$worked" Customers
  same "$tmp/out" '/* DataEase to SQL table definition conversion by Veltrana\r\nDataEase form: Customers */\r\n\r\nCREATE TABLE Customers (\r\nCust_No              INTEGER NOT NULL ,\r\nName                 CHAR(   30) ,\r\nBalance              DECIMAL(    8,   2) ,\r\nJoined               DATE ,\r\n/* Virtual:  Total_Due            FLOAT ,   */\r\nPRIMARY KEY (Cust_No)\r\n);\r\n\r\n/*   Relationships  ***********************************************\r\nOrders                   Customer No              Cust_No\r\n \r\n*********************************************************************** */\r\n\r\n' "sql of the worked example"
  succeeds rel "$worked"
  same "$tmp/out" 'Customers,Orders,Cust No,Customer No,,,,\r\n' "rel of the worked example"
fi

# A definition file cut short: the form gets what can be read, and sql, brl
# and inspect say so; the exit status is that of success.
if [ -d "$tmp/fx/cut" ]; then
  cutdb="$tmp/fx/cut"
  warning='^veltrana-cli: warning: Truncated definition file .*/PETS\.DBA: it ends after 40 bytes, but its name pool needs 43$'
  expect 0 "$warning" -- sql "$cutdb"
  grep -q 'CREATE TABLE Owners' "$tmp/out" && [ "$(grep -c 'warning' "$tmp/err")" -eq 1 ] && passes=$((passes + 1)) ||
    { echo "FAIL: sql of a cut definition gave"; cat "$tmp/out" "$tmp/err"; failures=$((failures + 1)); }
  expect 0 "$warning" -- sql "$cutdb" Pets
  expect 0 "$warning" -- brl "$cutdb"
  if "$cli" sql "$cutdb" Owners >"$tmp/out" 2>"$tmp/err" && [ ! -s "$tmp/err" ]; then passes=$((passes + 1)); else
    echo "FAIL: sql of a whole form warned"; cat "$tmp/err"; failures=$((failures + 1)); fi
  expect 0 '"fieldsWarning": "Truncated definition file .*/PETS\.DBA: it ends after 40 bytes' -- inspect "$cutdb"
fi

# Forms whose names differ only in letter case are each written once, and
# each is found by its own name.
if [ -d "$tmp/fx/cased" ]; then
  cased="$tmp/fx/cased"
  succeeds sql "$cased"
  if [ "$(grep -c '^CREATE TABLE' "$tmp/out")" -eq 2 ] && grep -q '^Lower_Case' "$tmp/out" && grep -q '^Upper_Case' "$tmp/out"; then
    passes=$((passes + 1)); else echo "FAIL: sql of Pets and PETS gave"; cat "$tmp/out"; failures=$((failures + 1)); fi
  succeeds sql "$cased" PETS Pets
  if [ "$(grep -E '^(Lower|Upper)_Case' "$tmp/out" | cut -c1-10 | tr '\n' ' ')" = "Upper_Case Lower_Case " ]; then
    passes=$((passes + 1)); else echo "FAIL: sql PETS Pets gave"; cat "$tmp/out"; failures=$((failures + 1)); fi
fi

# convert: one folder per sample database whose files equal the separate
# commands' output; a damaged database makes exit status 1 and leaves the
# others converted; --strict turns warnings into failure; --quiet is silent.
convert_out="$tmp/converted"
expect 0 'converted 3 databases' -- convert "$samples" -o "$convert_out" --dialect ansi --dialect sqlserver \
  --dialect mssql --jobs 2
for db in "$samples"/*/; do
  name=$(basename "$db") folder="$convert_out/$(basename "$db")"
  same() {  # same FILE COMMAND...
    local file=$1; shift
    if "$cli" "$@" 2>/dev/null | cmp -s - "$folder/$file"; then passes=$((passes + 1)); else
      echo "FAIL: convert's $name/$file differs from veltrana-cli $*"; failures=$((failures + 1)); fi
  }
  same ansi.sql sql "$db"
  same sqlserver.sql sql --dialect sqlserver "$db"
  same mssql.sql sql --dialect mssql "$db"
  same fields.brl brl "$db"
  same relationships.rel rel "$db"
  same model.json inspect "$db"
  [ -s "$folder/report.json" ] && [ -s "$folder/report.txt" ] && passes=$((passes + 1)) ||
    { echo "FAIL: no report for $name"; failures=$((failures + 1)); }
done
mkdir -p "$tmp/tree/bad" && printf '\001\002\003' >"$tmp/tree/bad/RDRRAAAA.DBM"
cp -r "$samples/clinic-5x" "$tmp/tree/"
# --time-columns: the sample's HH:MM text would otherwise be a warning.
expect 1 '^veltrana-cli: bad: Cannot read .*RDRRAAAA.DBM' -- convert "$tmp/tree" -o "$tmp/tree-out" --time-columns
grep -q '"status": "ok"' "$tmp/tree-out/clinic-5x/report.json" && grep -q 'failed' "$tmp/tree-out/index.txt" &&
  passes=$((passes + 1)) || { echo "FAIL: convert of a tree with a bad database"; failures=$((failures + 1)); }
"$cli" convert "$tmp/tree" -o "$tmp/tree-out" --quiet >"$tmp/out" 2>"$tmp/err"
[ $? -eq 1 ] && [ ! -s "$tmp/err" ] && [ ! -s "$tmp/out" ] && passes=$((passes + 1)) ||
  { echo "FAIL: convert --quiet"; cat "$tmp/err"; failures=$((failures + 1)); }
expect 0 '1 ok' -- convert "$samples/clinic-4x" -o "$tmp/one" --dialect ansi
if [ -d "$tmp/fx/cut" ]; then  # a truncated definition is a warning
  expect 0 '0 ok, 1 with warnings' -- convert "$tmp/fx/cut" -o "$tmp/cut-out"
  grep -q 'Truncated definition file' "$tmp/cut-out/cut/report.txt" && passes=$((passes + 1)) ||
    { echo "FAIL: the report of a cut definition"; failures=$((failures + 1)); }
  expect 1 '1 with warnings' -- convert "$tmp/fx/cut" -o "$tmp/cut-out" --strict
fi
expect 1 'no dictionary file' -- convert "$tmp/tree-out" -o "$tmp/none"
expect 2 'required' -- convert "$samples"
# dictionary takes every dialect the desktop's menu offers, and names it.
for dialect in ansi sqlserver postgresql mysql sqlite mssql; do
  "$cli" dictionary "$samples/clinic-5x" -o "$tmp/dict-$dialect" --dialect "$dialect" 2>"$tmp/err" &&
    grep -q '<tr><th>SQL dialect</th><td>[A-Z]' "$tmp/dict-$dialect/index.html" && passes=$((passes + 1)) ||
    { echo "FAIL: dictionary --dialect $dialect names no dialect"; failures=$((failures + 1)); }
done
expect 2 'nosuch' -- dictionary "$samples/clinic-5x" -o "$tmp/dict-x" --dialect nosuch
# A drawing too large for a bitmap: our message, not Graphviz's, and no file.
if [ -d "$tmp/fx/tall" ]; then
  expect 1 '^veltrana-cli: .*tall.png: the drawing is [0-9]+ x [0-9]+ pixels, too large for a bitmap .*write it as SVG \(-o FILE.svg\), or draw one form and its partners \(diagram .* FORM -o FILE.png\)$' \
    -- diagram "$tmp/fx/tall" -o "$tmp/tall.png"
  grep -q 'cairo\|(null)' "$tmp/err" && { echo "FAIL: Graphviz's own message"; failures=$((failures + 1)); }
  [ ! -e "$tmp/tall.png" ] && passes=$((passes + 1)) || { echo "FAIL: a PNG was written"; failures=$((failures + 1)); }
  "$cli" diagram "$tmp/fx/tall" -o "$tmp/tall.svg" 2>/dev/null && [ -s "$tmp/tall.svg" ] && passes=$((passes + 1)) ||
    { echo "FAIL: the tall drawing as SVG"; failures=$((failures + 1)); }
fi
# A whole database of more than 1,500 forms: an overview as SVG, said so;
# no PNG.
if [ -d "$tmp/fx/many" ]; then
  many="$tmp/fx/many/database"
  expect 0 'forms \(more than 1500\): an overview' -- diagram "$many" -o "$tmp/many.svg"
  grep -q '<svg xmlns="http://www.w3.org/2000/svg" class="overview"' "$tmp/many.svg" && passes=$((passes + 1)) ||
    { echo "FAIL: the overview of many forms"; failures=$((failures + 1)); }
  expect 1 'many.png: [0-9]+ forms, too many for one detailed drawing; write an overview as SVG' \
    -- diagram "$many" -o "$tmp/many.png"
  [ ! -e "$tmp/many.png" ] && passes=$((passes + 1)) || { echo "FAIL: a PNG was written"; failures=$((failures + 1)); }
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
