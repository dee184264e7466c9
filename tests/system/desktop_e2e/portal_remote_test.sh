#!/usr/bin/env bash
# A session like GNOME 43 to 47 (run-in-session --portal=RemoteDesktop: the RemoteDesktop
# portal and no GlobalShortcuts): dictation toggled by the remote-control command, as a
# custom shortcut of the desktop runs it, and the answer typed through the portal, read
# back from the stub exactly.
# Usage: portal_remote_test.sh <e2e_program> <typing_target> <key_grabber>
program=$1 target=$2
source "$(dirname "$0")/common.sh"
answer='Grüße, naïve café — 5 €'
[ -n "${QUORBEL_PORTAL_STATE:-}" ] || fail "not in a session with the portal stub (run-in-session --portal)"
stub() { "$(dirname "$0")/../../support/desktop_session/portal_stub" --state "$QUORBEL_PORTAL_STATE" "$@"; }
remote() { "$program" --dictate "$1" 2>"$work/remote.err" || fail "--dictate $1 ended with $?: $(cat "$work/remote.err")"; }

espeak-ng -w "$work/speech.wav" "Greetings, naive cafe, five euros. This is a dictation test." || fail "espeak-ng"
start_program program.log QUORBEL_E2E_SIGN_IN=1
grep -q "hotkeys only reach X11 windows in this Wayland session" "$work/program.log" \
  || fail "the hotkeys did not fall back without the shortcuts portal"
grep -q "typing goes through the desktop's remote desktop portal" "$work/program.log" \
  || fail "typing did not choose the portal"
start_target "Typing target"
focus_target "Typing target"

remote toggle
wait_for "grep -q 'capture started' '$work/program.log'" 50 || fail "--dictate toggle did not start a recording"
paplay --device=mic_feed "$work/speech.wav" || fail "paplay"
remote toggle
wait_for "[ -e '$out/upload-1.txt' ]" 100 || fail "the second toggle did not end the dictation"
stub wait-typed "$answer" || fail "the answer was not typed through the portal"
kill -0 "$pid" || fail "the program ended"
stop_program
echo "portal remote test passed"
