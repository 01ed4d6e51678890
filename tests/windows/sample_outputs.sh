#!/usr/bin/env bash
# Runs veltrana-cli over every sample database, writing each command's
# standard output, standard error and exit status into OUT: the Linux and
# the Windows build (under Wine) must write the same bytes. Paths are
# relative to the samples' directory, so that outputs naming them agree.
# Usage: sample_outputs.sh OUT SAMPLES DEASE TABLE CLI [RUNNER...]
# (RUNNER: the program that starts CLI, such as wine).
set -uo pipefail
out=$(realpath -m "$1") samples=$2 dease=$(realpath "$3") table=$(realpath "$4")
shift 4
cli=("$@")
mkdir -p "$out"
cd "$samples" || exit 1
run() {  # NAME ARGS...
  local name=$1
  shift
  "${cli[@]}" "$@" >"$out/$name.out" 2>"$out/$name.err" </dev/null
  echo "exit $?" >>"$out/$name.err"
}
run databases databases .
for db in */; do
  db=${db%/}
  run "$db.forms" forms "$db"
  run "$db.inspect" --depath "$dease" inspect "$db"
  for dialect in ansi sqlserver postgresql mysql sqlite mssql; do
    run "$db.sql-$dialect" sql "$db" --dialect "$dialect"
  done
  run "$db.sql-proper" sql "$db" --case proper
  run "$db.sql-cp850" sql "$db" --dialect postgresql --names snake --encoding cp850
  run "$db.brl" --table "$table" brl "$db"
  run "$db.rel" rel "$db"
  run "$db.sql-file" sql "$db" -o "$out/$db.sql"
  run "$db.brl-file" --table "$table" brl "$db" -o "$out/$db.brl"
done
printf 'IF A > 1 THEN B := 2 ;\n' >"$out/formula.txt"
"${cli[@]}" --table "$table" translate <"$out/formula.txt" >"$out/translate.out" 2>"$out/translate.err"
echo "exit $?" >>"$out/translate.err"
run missing-db forms no-such-database
run unknown-command frobnicate
exit 0
