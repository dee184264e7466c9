#!/usr/bin/env bash
# Dictation on the real desktop layer: speech played into the virtual microphone while
# PageUp is held for about 3 s reaches the backend as a 16 kHz mono WAV of the hold's
# length (as the program's log times the hold); the answer is typed into the focused
# window and read back exactly; history keeps it; the start cue plays on "speakers".
# Usage: dictation_test.sh <e2e_program> <typing_target>
program=$1 target=$2
source "$(dirname "$0")/common.sh"
answer='Grüße, naïve café — 5 €'

espeak-ng -w "$work/speech.wav" "Greetings, naive cafe, five euros. This is a dictation test." || fail "espeak-ng"
start_program program.log QUORBEL_E2E_SIGN_IN=1
grep -q "stored session: ana@example.com" "$work/program.log" || fail "not signed in"
start_target "Typing target"
focus_target "Typing target"

# The speakers' monitor records from before the press, for the cue.
parec -d speakers.monitor --format=s16le --rate=16000 --channels=1 --raw >"$work/speakers.raw" &
extra_pids+=($!)

xdotool keydown Prior
wait_for "grep -q 'capture started' '$work/program.log'" 50 || fail "the push-to-talk press was not seen"
paplay --device=mic_feed "$work/speech.wav" &
extra_pids+=($!)
sleep 3   # the hold itself
xdotool keyup Prior

wait_for "[ -e '$out/upload-1.txt' ]" 100 || fail "no upload reached the backend"
# The hold as the program saw it: from its log's press to its log's release (the
# shell's own timing would count xdotool's start-up on a busy machine).
at() { date -d "$(grep -m1 "$1" "$work/program.log" | cut -d' ' -f1)" +%s%6N; }
pressed_at=$(at 'state: Pressed') released_at=$(at 'state: Released')
hold=$(( (released_at - pressed_at) / 1000 ))
released=$(( released_at / 1000 ))
read -r seen samples <"$out/upload-1.txt"
[[ "$samples" =~ ^[0-9]+$ ]] || fail "the backend refused the upload: $samples"
# 16 kHz mono as the WAV says it (the backend checked it is 16-bit PCM).
[ "$(soxi -r "$out/upload-1.wav")" = 16000 ] && [ "$(soxi -c "$out/upload-1.wav")" = 1 ] \
  || fail "the upload is not 16 kHz mono: $(soxi "$out/upload-1.wav")"
length=$((samples / 16))
diff=$((length > hold ? length - hold : hold - length))
[ $((diff * 10)) -le "$hold" ] || fail "the upload holds $length ms for a hold of $hold ms"
level=$(rms "$out/upload-1.wav")
louder_than "$level" 0.01 || fail "the upload is silent (RMS $level)"

wait_text "$answer" 100 || fail "the answer was not typed"
typed=$(now_ms)
wait_for "grep -q 'typed transcript into focused app' '$work/program.log'" 50 || fail "no typing logged"

history=$(data_dir)/history.json
[ -e "$history" ] || fail "no history.json"
grep -qF "$answer" "$history" || fail "history.json lacks the entry: $(head -c 400 "$history")"

kill "${extra_pids[0]}"; wait "${extra_pids[0]}" 2>/dev/null
cue=$(rms -t raw -r 16000 -e signed -b 16 -c 1 "$work/speakers.raw")
louder_than "$cue" 0.001 || fail "nothing played on speakers (RMS $cue)"

# The program's share of release -> last key sent, from its own log: the backend's part
# is the transcription and clean-up requests (from the call to the clean-up's outcome).
called_at=$(at 'calling Groq API')
cleaned_at=$(at 'AI cleanup') typed_at=$(at 'typed transcript into focused app')
share=$(( (typed_at - released_at) - (cleaned_at - called_at) ))

stop_program
echo "program's share of release -> typed: ${share} us (backend $((cleaned_at - called_at)) us)"
echo "hold ${hold} ms, upload ${length} ms (RMS $level), cue RMS $cue"
echo "release -> upload seen by the backend: $((seen - released)) ms; release -> text read back: $((typed - released)) ms"
echo "dictation test passed"
