#!/usr/bin/env bash
# A desktop test binary whose desktop cannot be made fails inside a test desktop session
# and skips only outside one, printing the line that CTest counts as skipped. Each binary
# runs twice with DISPLAY naming a display no server has: once with the session's marker
# (QUORBEL_SESSION_DIR), once without it.
# Usage: skip_outside_session_test.sh <skip regular expression> <test binary>...
set -uo pipefail
skip=$1
shift

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
display=900
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done

failed=0
for binary in "$@"; do
  name=$(basename "$binary")
  env -u WAYLAND_DISPLAY DISPLAY=":$display" GDK_BACKEND=x11 QUORBEL_SESSION_DIR="$dir" "$binary" >"$dir/in.out" 2>&1
  status=$?
  if [ "$status" = 0 ] || grep -qE "$skip" "$dir/in.out" || ! grep -q '^\[  FAILED  \]' "$dir/in.out"; then
    echo "$name inside a session without its display: exit $status, not the failure expected" >&2
    tail -n 20 "$dir/in.out" >&2
    failed=1
  fi
  env -u WAYLAND_DISPLAY -u QUORBEL_SESSION_DIR DISPLAY=":$display" GDK_BACKEND=x11 "$binary" >"$dir/out.out" 2>&1
  status=$?
  if [ "$status" != 0 ] || ! grep -qE "$skip" "$dir/out.out"; then
    echo "$name outside a session: exit $status, without the skip line CTest looks for" >&2
    tail -n 20 "$dir/out.out" >&2
    failed=1
  fi
done
[ "$failed" = 0 ] && echo "desktop tests fail inside a session without their display, skip outside one"
exit $failed
