#!/bin/sh
# Fails when any recorded log line of the test binaries (tests/support/log_record) holds a
# secret the fakes handed out or saw (tests/support/fake_auth records them beside the
# logs) or the fakes' fixed marks. One fixed-string search over every file: cheap.
#   check.sh DIR          checks DIR;   check.sh --clear DIR   empties it first
set -eu
if [ "$1" = "--clear" ]; then rm -rf "$2"; mkdir -p "$2"; exit 0; fi
dir=$1
[ -d "$dir" ] || { echo "no recorded logs in $dir"; exit 0; }
patterns="$dir/patterns.txt"
# The mark every fresh token, code and refresh token of the fake sign-in service carries,
# and the test publishable keys' prefix; then every recorded secret of 6 bytes or more.
{
  printf '%s\n' 'Zq8vN3kT' 'qb_publishable_TEST'
  cat "$dir"/*.secrets 2>/dev/null | awk 'length($0) >= 6' || true
} | sort -u >"$patterns"
logs=$(ls "$dir"/*.log 2>/dev/null | wc -l)
if grep -F -n -f "$patterns" "$dir"/*.log 2>/dev/null >"$dir/found.txt"; then
  echo "secrets in recorded log lines:"
  head -n 50 "$dir/found.txt"
  exit 1
fi
echo "checked $logs log files against $(wc -l <"$patterns") secrets: none found"
