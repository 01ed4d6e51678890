#!/usr/bin/env bash
# Drives the bash completion of veltrana-cli as bash does on Tab and checks
# its candidates against the man page's command reference (commands,
# options, dialect and case names), then the files, directories and form
# names it offers.
# Usage: completion_test.sh COMPLETION MAN_SOURCE VELTRANA_CLI SAMPLES_DIR
set -uo pipefail
completion=$1 man_source=$2 cli=$(realpath "$3") samples=$(realpath "$4")
here=$(dirname "$0")
source "$here/reference.sh"
source "$completion"

failures=0
# complete WORD...: the candidates for the last word, sorted, one a line.
complete_words() {
  COMP_WORDS=("$cli" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _veltrana_cli 2>/dev/null
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort -u
}
expect() {
  local what=$1 expected=$2 actual=$3
  if [ "$expected" != "$actual" ]; then
    echo "FAIL: $what"
    diff <(echo "$expected") <(echo "$actual") | sed 's/^/  /'
    failures=$((failures + 1))
  fi
}

reference=$(man_reference "$man_source")
[ -n "$reference" ] || { echo "FAIL: no command reference in $man_source"; exit 1; }
commands=$(awk 'NF == 1' <<<"$reference")
expect "commands" "$commands" "$(complete_words '')"
expect "global options" "$(awk '$1 == "-" && NF == 2 { print $2 }' <<<"$reference" | sort)" \
  "$(complete_words -)"
expect "commands after global options" "$commands" "$(complete_words --depath /x --table t.trn '')"
for command in $commands; do
  expect "options of $command" \
    "$( (awk -v c="$command" '$1 == c && NF == 2 && $2 ~ /^-/ { print $2 }' <<<"$reference"; echo --help) | sort -u)" \
    "$(complete_words "$command" -)"
  # Options whose argument is a list of names (lower case) offer the names.
  for option in $(awk -v c="$command" '$1 == c && NF == 3 && $3 ~ /^[a-z]/ { print $2 }' <<<"$reference" | sort -u); do
    expect "values of $command $option" \
      "$(awk -v c="$command" -v o="$option" '$1 == c && $2 == o && NF == 3 { print $3 }' <<<"$reference" | sort)" \
      "$(complete_words --table t.trn "$command" db -o out "$option" '')"
  done
done
expect "a value by its prefix" "sqlserver" "$(complete_words sql db --dialect sqls)"
expect "the dictionary has every dialect" "$(printf "sqlite\nsqlserver")" "$(complete_words dictionary db --dialect s)"
expect "a naming policy by its prefix" "snake
stored" "$(complete_words sql db --names s)"

# Files and directories where they are expected.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/clinic" "$scratch/dease"
touch "$scratch/RDRRAAAA.DBM" "$scratch/notes.txt"
cd "$scratch" || exit 1
expect "--depath: directories" "$(printf 'clinic\ndease')" "$(complete_words --depath '')"
expect "--table: files" "$(printf 'RDRRAAAA.DBM\nclinic\ndease\nnotes.txt')" "$(complete_words --table '')"
expect "-o: files by prefix" "notes.txt" "$(complete_words sql clinic -o n)"
expect "databases DIR: directories" "$(printf 'clinic\ndease')" "$(complete_words databases '')"
expect "DB: directories and dictionary files" "$(printf 'RDRRAAAA.DBM\nclinic\ndease')" "$(complete_words sql '')"
expect "table-check FILE: files" "notes.txt" "$(complete_words table-check n)"
expect "translate: no arguments" "" "$(complete_words translate '')"
expect "databases: one argument" "" "$(complete_words databases clinic '')"

# FORM: the database's form names, quoted for the shell.
db="$samples/clinic-5x"
forms=$("$cli" forms "$db")
[ -n "$forms" ] || { echo "FAIL: no forms in $db"; failures=$((failures + 1)); }
expect "FORM: form names" "$(while IFS= read -r f; do printf '%q\n' "$f"; done <<<"$forms" | sort -u)" \
  "$(complete_words sql "$db" --dialect ansi '')"
prefix=$(head -1 <<<"$forms")
prefix=${prefix:0:3}
expect "FORM: by prefix" "$(while IFS= read -r f; do [[ $f == "$prefix"* ]] && printf '%q\n' "$f"; done <<<"$forms" |
  sort -u)" "$(complete_words brl "$db" "$prefix")"

if [ $failures -ne 0 ]; then
  echo "$failures completion checks failed"
  exit 1
fi
echo "completion: every check passed"
