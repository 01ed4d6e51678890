#!/usr/bin/env bash
# The README's command reference, the man page veltrana-cli(1) and the
# program's --help list the same commands, options, arguments and option
# values (the program: the same commands and option names).
# Usage: reference_test.sh README MAN_SOURCE VELTRANA_CLI
set -uo pipefail
readme=$1 man_source=$2 cli=$3
source "$(dirname "$0")/reference.sh"

man=$(man_reference "$man_source")
status=0
if [ -z "$man" ] || ! grep -qx sql <<<"$man" || ! grep -qx -- '- --table FILE' <<<"$man"; then
  echo "FAIL: the command reference of $man_source was not found"
  exit 1
fi
if ! diff -u --label "man page $man_source" --label "README $readme" <(echo "$man") <(readme_reference "$readme"); then
  echo "FAIL: the README and the man page differ (lines starting with - or + are only in one)"
  status=1
fi
if ! diff -u --label "man page $man_source" --label "$cli --help" <(names_only <<<"$man") <(program_reference "$cli"); then
  echo "FAIL: the program and the man page differ"
  status=1
fi
[ $status -eq 0 ] && echo "README, man page and program agree: $(grep -cv ' ' <<<"$man") commands, $(wc -l <<<"$man") facts"
exit $status
