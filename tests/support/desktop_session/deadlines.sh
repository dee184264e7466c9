# The deadlines of the desktop tests' waits (sourced by run-in-session and the test
# scripts). A test waits for what the program does, never for a time; how long it waits
# before it gives up is a base that suits a quiet machine times the time scale,
# QUORBEL_TEST_TIME_SCALE (read here and nowhere else in the shell tests), whose default
# leaves room for a 2-core machine under load. A deadline only ends a wait that failed, so
# a large scale makes no passing test slower.

quorbel_time_scale=${QUORBEL_TEST_TIME_SCALE:-}
[[ "$quorbel_time_scale" =~ ^[0-9]*\.?[0-9]+$ ]] && awk -v s="$quorbel_time_scale" 'BEGIN { exit !(s > 0) }' \
  || quorbel_time_scale=4

# deadline_ms <milliseconds>: the base times the scale, in whole milliseconds.
deadline_ms() { awk -v t="$1" -v s="$quorbel_time_scale" 'BEGIN { printf "%d", t * s }'; }
# deadline_seconds <seconds>: the same in whole seconds, for `read -t` and `timeout`.
deadline_seconds() { awk -v t="$1" -v s="$quorbel_time_scale" 'BEGIN { printf "%d", t * s + 0.999 }'; }

# wait_for <command> <limit in tenths of a second>: true once the command (run by eval,
# its output dropped) succeeds; false once the scaled limit has passed. The caller says
# what did not happen.
wait_for() {
  local until=$(( ${EPOCHREALTIME/./} / 1000 + $(deadline_ms $(( $2 * 100 ))) ))
  while :; do
    eval "$1" >/dev/null 2>&1 && return 0
    (( ${EPOCHREALTIME/./} / 1000 < until )) || return 1
    sleep 0.05
  done
}
