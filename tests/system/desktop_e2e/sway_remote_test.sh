#!/usr/bin/env bash
# Dictation in a real Wayland session without portals (run-in-session --sway: headless
# sway with Xwayland), driven by the remote-control command run directly, as a key binding
# of the desktop would run it: a native Wayland window with the focus receives the answer
# exactly, typed through the compositor's virtual keyboard (wtype). A push-to-talk
# dictation (press, release), then a toggled one; a bad value and a command with no copy
# running end with their statuses.
# Usage: sway_remote_test.sh <e2e_program> <typing_target> <key_grabber>
program=$1 target=$2
source "$(dirname "$0")/common.sh"
answer='Grüße, naïve café — 5 €'
[ "${XDG_CURRENT_DESKTOP:-}" = sway ] || fail "not in a sway session (run-in-session --sway)"
command -v wtype >/dev/null || fail "wtype is not installed (scripts/setup installs it)"

remote() { "$program" --dictate "$1" 2>"$work/remote.err"; }

espeak-ng -w "$work/speech.wav" "Greetings, naive cafe, five euros. This is a dictation test." || fail "espeak-ng"
start_program program.log QUORBEL_E2E_SIGN_IN=1
grep -q "typing goes through the compositor's virtual keyboard (wtype)" "$work/program.log" \
  || fail "typing did not choose the virtual keyboard"

# The native window: a GTK window on the Wayland display, not an X11 client. The headless
# seat has no keyboard until wtype brings its virtual one, so the window cannot say it has
# the keyboard focus: sway's tree says it is focused.
native_focused() {
  swaymsg -t get_tree | python3 -c '
import json, sys
def nodes(n):
    yield n
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        yield from nodes(c)
sys.exit(0 if any(n.get("name") == "Native target" and n.get("shell") == "xdg_shell" and n.get("focused")
                  for n in nodes(json.load(sys.stdin))) else 1)'
}
coproc TARGET { GDK_BACKEND=wayland "$target" "Native target" 2>"$work/target.log"; }
target_pid=$TARGET_PID
wait_for native_focused 100 || fail "the typing target is not a focused native window: $(cat "$work/target.log")"

# dictate <upload number> <text typed so far> <start action> <end action>
dictate() {
  local before
  before=$(grep -c 'capture started' "$work/program.log")
  remote "$3" || fail "--dictate $3 ended with $?: $(cat "$work/remote.err")"
  wait_for "[ \$(grep -c 'capture started' '$work/program.log') -gt $before ]" 50 || fail "--dictate $3 did not start a recording"
  paplay --device=mic_feed "$work/speech.wav" || fail "paplay"
  remote "$4" || fail "--dictate $4 ended with $?: $(cat "$work/remote.err")"
  wait_for "[ -e '$out/upload-$1.txt' ]" 100 || fail "--dictate $4 did not end the dictation"
  wait_text "$2" 100 || fail "the answer was not typed into the native window"
}
dictate 1 "$answer" press release
dictate 2 "$answer$answer" toggle toggle
[ "$(grep -c 'remote dictation' "$work/program.log")" -ge 4 ] || fail "the remote dictations were not logged"

remote bogus
code=$?
[ "$code" = 2 ] || fail "a bad value ended with $code"
[ "$(cat "$work/remote.err")" = "quorbel: --dictate takes one of toggle, press, release" ] \
  || fail "a bad value said: $(cat "$work/remote.err")"
kill -0 "$pid" || fail "the program ended"
stop_program
remote toggle
code=$?
[ "$code" = 1 ] || fail "with no copy running the command ended with $code"
[ "$(cat "$work/remote.err")" = "quorbel: Quorbel is not running" ] || fail "with no copy running: $(cat "$work/remote.err")"
echo "sway remote test passed"
