#!/usr/bin/env bash
# A meeting on the real desktop layer: speech into the virtual microphone and speech played
# to "speakers" while a meeting records for about 25 s (one full 20-second piece and the
# piece the stop ends); the saved meeting has "you" and "others" segments from both pieces.
# Usage: meeting_test.sh <e2e_program> ...
program=$1
source "$(dirname "$0")/common.sh"

espeak-ng -w "$work/you.wav" "This is me speaking into the microphone about the budget." || fail "espeak-ng"
espeak-ng -v en+f3 -w "$work/others.wav" "And this is the other side of the call, talking back." || fail "espeak-ng"
start_program program.log QUORBEL_E2E_SIGN_IN=1
log=$work/program.log

touch "$out/start-meeting"
wait_for "grep -q 'meeting start: ' '$log'" 50 || fail "the meeting was not started"
grep -q "meeting start: ok" "$log" || fail "$(grep 'meeting start' "$log")"
started=$(now_ms)
# Both streams in the first piece, and again in the second.
paplay --device=mic_feed "$work/you.wav" & extra_pids+=($!)
paplay --device=speakers "$work/others.wav" || fail "paplay to speakers"
wait_for "[ -e '$out/upload-2.txt' ]" 250 || fail "the first piece was not transcribed as two sources"
paplay --device=mic_feed "$work/you.wav" & extra_pids+=($!)
paplay --device=speakers "$work/others.wav" || fail "paplay to speakers"
touch "$out/stop-meeting"

meetings=$(data_dir)/meetings
wait_for "ls '$meetings'/*.json" 300 || fail "no meeting was saved: $(grep -i meeting "$log" | tail -5)"
elapsed=$(( $(now_ms) - started ))
saved=$(ls "$meetings"/*.json | head -1)
grep -qE '"speaker": ?"you"' "$saved" || fail "no \"you\" segment: $(head -c 600 "$saved")"
grep -qE '"speaker": ?"others"' "$saved" || fail "no \"others\" segment: $(head -c 600 "$saved")"
uploads=$(ls "$out"/upload-*.txt | wc -l)
[ "$(grep -cE '"speaker": ?"you"' "$saved")" = 2 ] && [ "$(grep -cE '"speaker": ?"others"' "$saved")" = 2 ] \
  || fail "not one segment of each side per piece: $(cat "$saved")"
[ "$uploads" = 4 ] || fail "two pieces of two sources each were not all transcribed ($uploads)"
for f in "$out"/upload-*.txt; do
  read -r _ samples <"$f"; [[ "$samples" =~ ^[0-9]+$ ]] || fail "an upload was refused: $samples"
done
stop_program
echo "meeting of ${elapsed} ms saved as ${saved##*/} from $uploads uploads"
echo "meeting test passed"
