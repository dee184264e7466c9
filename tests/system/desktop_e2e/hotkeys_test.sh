#!/usr/bin/env bash
# The hotkeys on the real desktop layer: a PageDown tap starts a dictation and a second tap
# ends it (the answer is typed); a push-to-talk key another client grabbed first gives the
# registration error in the log, and the program keeps running and still dictates by toggle.
# Usage: hotkeys_test.sh <e2e_program> <typing_target> <key_grabber>
program=$1 target=$2 grabber=$3
source "$(dirname "$0")/common.sh"
answer='Grüße, naïve café — 5 €'
espeak-ng -w "$work/speech.wav" "Greetings, naive cafe, five euros." || fail "espeak-ng"

# toggle_dictation <log> <upload number>: tap, speak, tap; the answer is read back.
toggle_dictation() {
  local log=$work/$1 n=$2 before
  before=$(grep -c 'capture started' "$log")
  xdotool key Next
  wait_for "[ \$(grep -c 'capture started' '$log') -gt $before ]" 50 || fail "the first PageDown tap did not start"
  # The indicator opens without taking the focus; the target must still hold it when
  # the answer is typed.
  wait_for "[ \$(grep -c 'indicator window opened' '$log') -gt $before ]" 50 || fail "no indicator"
  [ "$(xdotool getactivewindow)" = "$(xdotool search --name '^Typing target$' | head -1)" ] \
    || fail "the indicator took the focus"
  paplay --device=mic_feed "$work/speech.wav" || fail "paplay"
  xdotool key Next
  wait_for "[ -e '$out/upload-$n.txt' ]" 100 || fail "the second PageDown tap did not stop the dictation"
  read -r _ samples <"$out/upload-$n.txt"
  [[ "$samples" =~ ^[0-9]+$ ]] || fail "the backend refused upload $n: $samples"
  wait_text "$answer" 100 || fail "the answer of the toggle dictation was not typed"
  echo clear >&"${TARGET[1]}"; read -r -t "$(deadline_seconds 5)" _ <&"${TARGET[0]}"
}

start_program program.log QUORBEL_E2E_SIGN_IN=1
start_target "Typing target"
focus_target "Typing target"
toggle_dictation program.log 1
stop_program

# PageUp taken by another client before the program starts.
# (its input stays open on a pipe of its own until the test ends)
mkfifo "$work/grabber.in"
"$grabber" Prior <"$work/grabber.in" >"$work/grabber.out" 2>&1 &
extra_pids+=($!)
exec {hold_open}>"$work/grabber.in"
wait_for "grep -q grabbed '$work/grabber.out'" 100 || fail "the other client did not grab PageUp: $(cat "$work/grabber.out")"
start_program program2.log QUORBEL_E2E_SIGN_IN=1
grep -q "failed to register PTT hotkey PageUp" "$work/program2.log" \
  || fail "no registration error: $(grep hotkey "$work/program2.log")"
grep -q "registered toggle hotkey: PageDown" "$work/program2.log" || fail "the toggle hotkey was lost too"
focus_target "Typing target"
toggle_dictation program2.log 1
kill -0 "$pid" || fail "the program ended"
stop_program
echo "hotkeys test passed"
