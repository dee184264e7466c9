#!/usr/bin/env bash
# Dictation in a session marked Wayland, through the desktop portals (run-in-session
# --portal: Debian's frontend with the stub back end): push-to-talk is fired through the
# GlobalShortcuts portal, and the answer is typed through the RemoteDesktop portal, read
# back from the stub exactly. Neither X11 path is used: another client can grab both
# hotkeys' keys while the program runs, and the focused X11 window receives nothing.
# A second dictation reuses the remote desktop session.
# Usage: wayland_test.sh <e2e_program> <typing_target> <key_grabber>
program=$1 target=$2 grabber=$3
source "$(dirname "$0")/common.sh"
answer='Grüße, naïve café — 5 €'
[ -n "${QUORBEL_PORTAL_STATE:-}" ] || fail "not in a session with the portal stub (run-in-session --portal)"
stub() { "$(dirname "$0")/../../support/desktop_session/portal_stub" --state "$QUORBEL_PORTAL_STATE" "$@"; }

espeak-ng -w "$work/speech.wav" "Greetings, naive cafe, five euros. This is a dictation test." || fail "espeak-ng"
start_program program.log QUORBEL_E2E_SIGN_IN=1
grep -q "hotkeys go through the desktop's global shortcuts portal" "$work/program.log" \
  || fail "the hotkeys did not choose the portal"
grep -q "typing goes through the desktop's remote desktop portal" "$work/program.log" \
  || fail "typing did not choose the portal"
stub wait-calls BindShortcuts 1 || fail "the hotkeys were not bound through the portal"
# The push-to-talk shortcut's id, by its preferred trigger.
ptt=$(stub calls BindShortcuts | python3 -c '
import json, sys
call = json.loads(sys.stdin.readline())
print(next(s[0] for s in call["args"][2] if s[1]["preferred_trigger"] == "Page_Up"))') || fail "no Page_Up shortcut"

# No X11 grab: another client gets both keys.
for key in Prior Next; do
  mkfifo "$work/grabber-$key.in"
  "$grabber" "$key" <"$work/grabber-$key.in" >"$work/grabber-$key.out" 2>&1 &
  extra_pids+=($!)
  exec {hold}>"$work/grabber-$key.in"
  wait_for "grep -q grabbed '$work/grabber-$key.out'" 100 || fail "the program holds an X11 grab of $key: $(cat "$work/grabber-$key.out")"
done

start_target "Typing target"
focus_target "Typing target"

# dictate <upload number> <text typed so far>: hold push-to-talk through the portal over speech.
dictate() {
  local before
  before=$(grep -c 'capture started' "$work/program.log")
  stub press "$ptt" || fail "the stub could not fire the shortcut"
  wait_for "[ \$(grep -c 'capture started' '$work/program.log') -gt $before ]" 50 || fail "the portal's press was not seen"
  paplay --device=mic_feed "$work/speech.wav" || fail "paplay"
  stub release "$ptt" || fail "the stub could not end the shortcut"
  wait_for "[ -e '$out/upload-$1.txt' ]" 100 || fail "the portal's release did not end the dictation"
  stub wait-typed "$2" || fail "the answer was not typed through the portal"
  wait_for "[ \$(grep -c 'typed transcript into focused app' '$work/program.log') -ge $1 ]" 50 || fail "no typing logged"
}
dictate 1 "$answer"
dictate 2 "$answer$answer"

# The focused X11 window got no key (XTest was not used); asked after the text reached the stub.
echo text >&"${TARGET[1]}"
IFS= read -r -t 5 line <&"${TARGET[0]}" || fail "the typing target did not answer"
[ "$line" = "text " ] || fail "the X11 window received text: $(printf '%s' "${line#text }" | xxd -r -p)"
[ "$(stub calls RemoteDesktop.CreateSession | wc -l)" = 1 ] || fail "a remote desktop session per dictation"
[ "$(stub calls RemoteDesktop.Start | wc -l)" = 1 ] || fail "the desktop was asked more than once"
kill -0 "$pid" || fail "the program ended"
stop_program
echo "wayland test passed"
