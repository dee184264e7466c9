#!/usr/bin/env bash
# scripts/run without a display: one line that says so and how to run without a desktop,
# exit status 1, and not one installing or building tool started. With a display it goes
# on to the install. Every tool the install and the build would start is a stub here that
# records its start and fails, so a run that goes too far touches nothing.
# Usage: run_without_display_test.sh <source tree> <work folder>
set -uo pipefail
top=$1
work=$2
rm -rf "$work"
mkdir -p "$work/bin"
for tool in dpkg-query apt-get sudo npm cmake ninja; do
  printf '#!/bin/sh\necho %s >>"%s/started"\nexit 1\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# run [NAME=value...]: scripts/run without DISPLAY and WAYLAND_DISPLAY but for the given
# ones; sets out and rc.
run() {
  rm -f "$work/started"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY PATH="$work/bin:$PATH" QUORBEL_BUILD_DIR="$work/build" \
    "$@" "$top/scripts/run" 2>&1)
  rc=$?
}

for vars in "" "DISPLAY=" "DISPLAY= WAYLAND_DISPLAY="; do
  # shellcheck disable=SC2086 # the assignments are separate words on purpose
  run $vars
  what="no display${vars:+ ($vars)}"
  [ "$rc" = 1 ] || fail "$what: exit status $rc, not 1: $out"
  [ -e "$work/started" ] && fail "$what: started $(sort -u "$work/started" | tr '\n' ' ')before saying there is no display"
  [ "$(printf '%s\n' "$out" | wc -l)" = 1 ] || fail "$what: more than one line: $out"
  case "$out" in
    *"needs a graphical session"*"DISPLAY"*"xvfb-run -a scripts/run"*) ;;
    *) fail "$what: the line names neither the missing display nor xvfb-run: $out" ;;
  esac
done

for vars in "DISPLAY=:99" "WAYLAND_DISPLAY=wayland-9"; do
  run "$vars"
  [ -e "$work/started" ] || fail "$vars: the install did not start: $out"
done
echo "ok"
