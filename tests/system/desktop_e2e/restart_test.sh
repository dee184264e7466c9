#!/usr/bin/env bash
# The sign-in survives a restart: a password sign-in in one run stores the session in the
# session's keyring through the Secret Service, and the next run reads it back from there.
# Usage: restart_test.sh <e2e_program> ...
program=$1 target=${2:-}
source "$(dirname "$0")/common.sh"

start_program program.log QUORBEL_E2E_SIGN_IN=1
grep -q "stored session: ana@example.com" "$work/program.log" || fail "the first run did not sign in"
stop_program
# The entry is in the keyring under the program's schema (its secret is not shown).
secret-tool search target session.Merlisk 2>&1 | grep -q "attribute.user = session" \
  || fail "no session entry in the keyring"

start_program program2.log
grep -q "stored session: ana@example.com" "$work/program2.log" \
  || fail "the second run did not read the stored session: $(grep 'stored session' "$work/program2.log")"
stop_program

# Without the entry the next run is signed out.
secret-tool clear target session.Merlisk || fail "the entry could not be removed"
start_program program3.log
grep -q "stored session: none" "$work/program3.log" || fail "a run without the entry is signed in"
stop_program
echo "restart test passed"
