#!/usr/bin/env bash
# convert killed outright (SIGKILL) at random points over a tree of
# databases, a fixed number of times with a fixed seed. After each kill:
# every output there is whole (the bytes of a reference run: old or new,
# never part of either), no input byte changed, and nothing else is left
# but the new files of outputs the killed run was writing. The next run,
# left to finish, removes those and ends with the reference outputs.
set -u
cli=$1
samples=$2
dease=$3
runs=${4:-20}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
passes=0
ok() { passes=$((passes + 1)); }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
RANDOM=33

# Four copies of each sample, so that a run lasts long enough to be cut
# at many points.
for k in 1 2 3 4; do
  for db in "$samples"/*/; do cp -r "$db" "$tmp/tree-$k-$(basename "$db")"; done
done
mkdir "$tmp/databases"
mv "$tmp"/tree-* "$tmp/databases/"
tree=$tmp/databases
options=(--depath "$dease" --quiet --jobs 2
         --dialect ansi --dialect postgresql --dialect mysql --dialect sqlite --dialect sqlserver)
convert() { "$cli" convert "$tree" -o "$1" "${options[@]}"; }  # convert OUTDIR
inputs() { find "$tree" "$dease" -print0 | sort -z | xargs -0 stat -c '%n %s %Y' && find "$tree" "$dease" -type f -print0 | sort -z | xargs -0 sha256sum; }

before=$(inputs)
start=$(date +%s%N)
convert "$tmp/reference" || { echo "FAIL: the reference run failed"; exit 1; }
span=$(( ($(date +%s%N) - start) / 1000000 + 20 ))  # milliseconds
(cd "$tmp/reference" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$tmp/reference.sums"

# check: every file of out is a reference output (the manifests among them)
# with the reference bytes, or a new file ".NAME.XXXXXX" of one. One pass:
# the files' hashes, then one awk over them.
check() {  # check WHEN
  local when=$1 verdicts
  verdicts=$( (cd "$tmp/out" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum) |
    awk -v ref="$tmp/reference.sums" '
      BEGIN { while ((getline line < ref) > 0) R[substr(line, 67)] = substr(line, 1, 64) }
      {
        hash = substr($0, 1, 64); path = substr($0, 67)
        if (path in R) { if (R[path] != hash) print "not whole: " path; next }
        name = path; sub(/.*\//, "", name); dir = substr(path, 1, length(path) - length(name))
        if (name ~ /^\..+\.[A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9]$/ &&
            (dir substr(name, 2, length(name) - 8)) in R) { print "new file: " path; next }
        print "no output: " path
      }')
  temporaries=$(grep -c '^new file: ' <<<"$verdicts")
  if grep -v '^new file: ' <<<"$verdicts" | grep -q .; then fail "$when:"; grep -v '^new file: ' <<<"$verdicts"
  else ok; fi
  [ "$before" = "$(inputs)" ] && ok || fail "$when: an input changed"
}

killed_with_temporaries=0
for run in $(seq 1 "$runs"); do
  delay=$((RANDOM % span))
  # The program itself, not a shell around it, takes the kill.
  (exec "$cli" convert "$tree" -o "$tmp/out" "${options[@]}" 2>/dev/null) &
  pid=$!
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  temporaries=0
  check "run $run killed after ${delay} ms"
  [ "$temporaries" -gt 0 ] && killed_with_temporaries=$((killed_with_temporaries + 1))
  # Every other time the next run is killed too, over what this one left.
  if [ $((run % 2)) -eq 0 ]; then
    convert "$tmp/out" 2>"$tmp/err" || { fail "the run after run $run failed"; cat "$tmp/err"; }
    temporaries=0
    check "the run after run $run"
    [ "$temporaries" -eq 0 ] && ok || fail "the run after run $run left $temporaries new files"
    diff -r "$tmp/reference" "$tmp/out" >/dev/null && ok || fail "the run after run $run differs"
  fi
done
echo "$killed_with_temporaries of $runs kills left new files behind"
echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
