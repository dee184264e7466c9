#!/usr/bin/env bash
# The main window's views on the real desktop layer: with the window closed, the tray's
# Settings and a dictation that finds nobody signed in each open it on Settings; after its
# web process is killed the window loads its page again and a click changes the view.
# Usage: views_test.sh <e2e_program> ...
program=$1 target=${2:-}
source "$(dirname "$0")/common.sh"
watcher="$(dirname "$0")/../../support/desktop_session/status_notifier_watcher"
tray="$QUORBEL_SESSION_DIR/tray"

# view_is <views...>: true once the page shows exactly these views (asked anew each time).
asked_view=
view_is() {
  rm -f "$out/view.txt"
  touch "$out/ask-view"
  wait_for "[ -e '$out/view.txt' ]" 50 || return 1
  asked_view=$(cat "$out/view.txt")
  [ "${asked_view%% scroll=*}" = "$1" ]
}
wait_view() { wait_for "view_is '$1'" "$2" || fail "the page shows '$asked_view', not $1"; }
main_window() { xdotool search --onlyvisible --name '^Quorbel$' | head -1; }
loads() { grep -c 'page loaded label="history"' "$work/program.log"; }
# As the user does: Alt+F4 on the focused window (asked again while it stays).
close_attempt() {
  local win
  win=$(main_window)
  [ -z "$win" ] && return 0
  xdotool windowactivate --sync "$win" key --clearmodifiers alt+F4
  wait_for '[ -z "$(main_window)" ]' 10
}
close_main_window() {
  wait_for close_attempt 10 || fail "the main window did not close"
  wait_view none 50
}

# Signed out: the first run opens the window on Home.
start_program program.log
grep -q "stored session: none" "$work/program.log" || fail "a fresh home is signed in"
wait_view home 100
close_main_window

# The tray's Settings with the window closed.
"$watcher" --state "$tray" wait-item >/dev/null ||
  fail "no tray item registered; the program's tray lines: $(grep -iE 'tray|status notifier|dbus|CRITICAL' "$work/program.log" | tail -n 8)"
before=$(loads)
"$watcher" --state "$tray" click Settings || fail "Settings could not be clicked"
wait_for '[ -n "$(main_window)" ]' 100 || fail "Settings did not open the main window"
wait_for '[ "$(loads)" -gt "$before" ]' 100 || fail "the new window's page did not load"
wait_view settings 100
close_main_window

# A dictation while signed out, with no window open.
espeak-ng -w "$work/speech.wav" "Nobody is signed in here." || fail "espeak-ng"
xdotool keydown Prior
wait_for "grep -q 'capture started' '$work/program.log'" 50 || fail "the push-to-talk press was not seen"
paplay --device=mic_feed "$work/speech.wav" || fail "paplay"
xdotool keyup Prior
wait_for "grep -q 'not signed in; opening Settings' '$work/program.log'" 100 || fail "the dictation did not find the user signed out"
wait_for '[ -n "$(main_window)" ]' 100 || fail "the dictation did not open the main window"
wait_view settings 150

# The web process of the window ends: the page loads again and works.
before=$(loads)
web=$(pgrep -P "$pid" -f WebKitWebProcess) || fail "no web process under the program"
kill -KILL $web
wait_for "grep -q 'web view process ended reason=\"crashed\" window=\"history\" reloading=true' '$work/program.log'" 100 \
  || fail "the end of the web process was not logged: $(grep 'web view' "$work/program.log")"
wait_for '[ "$(loads)" -gt "$before" ]' 100 || fail "the page did not load again"
# The page starts again on Home; a click on Settings there switches the view.
wait_view home 100
nav=${asked_view##* settings=}
xdotool mousemove --window "$(main_window)" "${nav%,*}" "${nav#*,}" click 1
wait_view settings 50
stop_program
echo "views test passed"
