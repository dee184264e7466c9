#!/usr/bin/env bash
# The real program in the test desktop session: its main window, a screenshot of it, the
# window closing without ending the program, Quit by signal, and the start without a
# display or on the fakes.
# Usage: program_test.sh <quorbel executable> <build folder> <program_on_fakes executable>
set -uo pipefail
program=$1
out=$2/desktop-screenshots
program_on_fakes=$3
mkdir -p "$out"
fail() { echo "FAIL: $*" >&2; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }
source "$(dirname "$0")/../../support/desktop_session/deadlines.sh"

# Without a display: one clear line and status 1.
err=$(env -u DISPLAY "$program" 2>&1 >/dev/null); code=$?
[ "$code" = 1 ] || fail "without DISPLAY the status is $code"
grep -q "Quorbel needs a graphical session: DISPLAY is not set" <<<"$err" || fail "without DISPLAY: $err"

# On the fakes the program runs as before.
# (in a home of its own: the real start below needs an empty data folder)
fake_home=$(mktemp -d)
HOME=$fake_home XDG_DATA_HOME=$fake_home/data XDG_CACHE_HOME=$fake_home/cache timeout "$(deadline_seconds 20)" "$program_on_fakes" --exit-when-running >/dev/null 2>&1 || fail "the program on the fakes did not run"

"$program" >"$QUORBEL_SESSION_DIR/program.log" 2>&1 &
pid=$!
wait_for 'xdotool search --onlyvisible --name "^Quorbel$"' 100 || fail "no main window"
win=$(xdotool search --onlyvisible --name '^Quorbel$' | head -1)
geometry=$(xwininfo -id "$win")
grep -q "Width: 1240" <<<"$geometry" && grep -q "Height: 760" <<<"$geometry" || fail "main window size: $geometry"
# The page is drawn some time after it loaded: wait until the window's content is more
# than a plain background.
page_drawn() {
  import -window "$win" "$out/main-window-content.png" 2>/dev/null &&
    [ "$(identify -format '%k' "$out/main-window-content.png")" -gt 20 ]
}
wait_for page_drawn 200 || fail "the main window's page was not drawn"
import -window root "$out/main-window.png" || fail "no screenshot"

# A second start hands over to the running copy and ends; the main window comes to the
# front.
xdotool search --onlyvisible --name '^Quorbel$' windowminimize >/dev/null 2>&1 || true
timeout "$(deadline_seconds 10)" "$program" >"$QUORBEL_SESSION_DIR/second.log" 2>&1; code=$?
[ "$code" = 0 ] || fail "the second start ended with $code"
wait_for '[ "$(xdotool getactivewindow)" = "$win" ]' 30 || fail "the main window was not focused"
kill -0 "$pid" 2>/dev/null || fail "the first copy ended"

# Closing the main window leaves the program in the tray (the tray's Settings below
# still reaches it).
xdotool windowactivate --sync "$win" key --clearmodifiers alt+F4
wait_for '! xdotool search --onlyvisible --name "^Quorbel$"' 50 || fail "the main window did not close"

# The tray item shows the three menu items in order; Settings opens the main window
# again, Quit ends the program with status 0.
watcher="$(dirname "$0")/../../support/desktop_session/status_notifier_watcher"
tray="$QUORBEL_SESSION_DIR/tray"
if [ -x "$watcher" ]; then
  "$watcher" --state "$tray" wait-item >/dev/null ||
    fail "no tray item registered; the program's tray lines: $(grep -iE 'tray|status notifier|dbus|CRITICAL' "$QUORBEL_SESSION_DIR/program.log" | tail -n 8)"
  menu=$("$watcher" --state "$tray" menu | tr '\n' ,)
  [ "$menu" = "History,Settings,Quit," ] || fail "tray menu: $menu"
  "$watcher" --state "$tray" click Settings || fail "Settings could not be clicked"
  wait_for 'xdotool search --onlyvisible --name "^Quorbel$"' 100 || fail "Settings did not open the main window"
  kill -0 "$pid" 2>/dev/null || fail "closing the main window ended the program"
  "$watcher" --state "$tray" click Quit || fail "Quit could not be clicked"
  wait "$pid"; code=$?
  pid=
  [ "$code" = 0 ] || fail "after Quit the status is $code"
  "$program" >"$QUORBEL_SESSION_DIR/program2.log" 2>&1 &
  pid=$!
  # Not a first run: it starts in the tray.
  wait_for 'grep -q "tray icon shown" "$QUORBEL_SESSION_DIR/program2.log"' 100 || fail "no tray at the second run: $(tail -n 5 "$QUORBEL_SESSION_DIR/program2.log")"
fi

# A termination signal ends it as Quit does: status 0 (also when it lands on a thread of
# the web engine).
kill -TERM "$pid"
wait "$pid"; code=$?
pid=
[ "$code" = 0 ] || fail "after SIGTERM the status is $code"
echo "program test passed"
