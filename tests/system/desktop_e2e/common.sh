# What the end-to-end desktop tests share (sourced): waiting on readiness signals with a
# limit, the program under test with its log, and the typing target window.
# Needs: $program (e2e_program) and $target (typing_target); runs inside run-in-session.
set -uo pipefail
work=$QUORBEL_SESSION_DIR
pid=
target_pid=
cleanup_e2e() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -n "$target_pid" ] && kill "$target_pid" 2>/dev/null
  for p in "${extra_pids[@]}"; do kill "$p" 2>/dev/null; done
  return 0
}
extra_pids=()
trap cleanup_e2e EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/program*.log; do [ -s "$f" ] && { echo "--- $f" >&2; tail -n 30 "$f" >&2; }; done
  exit 1
}
source "$(dirname "${BASH_SOURCE[0]}")/../../support/desktop_session/deadlines.sh"
now_ms() { echo $(( ${EPOCHREALTIME/./} / 1000 )); }

# start_program <log name> [env assignments...]: the program, with its uploads in $out
# (a folder per run: the backend counts them from 1 again), ready once both hotkeys
# were registered (or refused) and its tray is up; at the first run of a home also its
# window, which opens then and takes the focus.
start_program() {
  local log=$work/$1; shift
  out=$work/uploads-${log##*/}
  mkdir -p "$out"
  local first=0
  [ -e "$(data_dir)/.autostart_initialized" ] || first=1
  env QUORBEL_E2E_OUT="$out" "$@" "$program" >"$log" 2>&1 &
  pid=$!
  wait_for "grep -q 'tray icon shown' '$log'" 200 || fail "the program did not start ($log)"
  wait_for "grep -qE '(registered|failed to register) toggle hotkey' '$log'" 100 || fail "no hotkey registration in $log"
  if [ "$first" = 1 ]; then
    wait_for "xdotool search --onlyvisible --name '^Quorbel\$'" 100 || fail "no window at the first run"
    # Settled only once its page has loaded; until then it may still take the focus.
    wait_for "grep -q 'page loaded label=\"history\"' '$log'" 100 || fail "the first window's page did not load"
  fi
}
# The program's data folder (its identifier under XDG_DATA_HOME).
data_dir() { echo "$XDG_DATA_HOME/com.merlisk.app"; }
stop_program() {
  kill -TERM "$pid"; wait "$pid"; local code=$?; pid=
  [ "$code" = 0 ] || fail "the program ended with $code"
}

# The typing target, focused, on a coprocess: target_text prints what its entry holds
# (as hex of the UTF-8 bytes).
start_target() {
  coproc TARGET { "$target" "$1" 2>"$work/target.log"; }
  target_pid=$TARGET_PID
  local line
  while :; do
    read -r -t "$(deadline_seconds 20)" line <&"${TARGET[0]}" || fail "the typing target did not get the focus"
    [ "$line" = ready ] && break
  done
}
# Gives the typing target the focus again (another window may have taken it).
focus_target() {
  local win= name=$1
  # (a search fails when a window it looks at goes away meanwhile: look again)
  wait_for 'win=$(xdotool search --name "^$name\$" 2>/dev/null | head -1); [ -n "$win" ]' 50 || fail "no window $1"
  xdotool windowactivate --sync "$win" >/dev/null 2>&1
  wait_for "[ \"\$(xdotool getactivewindow)\" = $win ]" 50 || fail "$1 did not get the focus"
}
target_text() {
  local line
  echo text >&"${TARGET[1]}"
  read -r -t "$(deadline_seconds 5)" line <&"${TARGET[0]}" || return 1
  echo "${line#text }"
}
hex_of() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }

# wait_text <expected text> <limit in tenths>: true once the entry holds exactly it.
wait_text() {
  local want got until
  want=$(hex_of "$1")
  until=$(( ${EPOCHREALTIME/./} / 1000 + $(deadline_ms $(( $2 * 100 ))) ))
  while :; do
    got=$(target_text) || return 1
    [ "$got" = "$want" ] && return 0
    (( ${EPOCHREALTIME/./} / 1000 < until )) || break
    sleep 0.05
  done
  echo "the entry holds: $(printf '%s' "$got" | xxd -r -p)" >&2
  return 1
}

# rms <file> [raw format options...]: the RMS amplitude sox measures.
rms() { sox "$@" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}'; }
louder_than() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }
