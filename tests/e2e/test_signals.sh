#!/usr/bin/env bash
# SIGTERM, SIGHUP, SIGQUIT and SIGUSR1 end the program and give the terminal
# back (its settings, the normal screen, no more mouse reports); so does a
# crash (SIGABRT, SIGILL).
. "$(dirname "$0")/lib.sh"

for signal in TERM HUP QUIT USR1; do
  dir=$(e2e_station_dir)
  cp "$KENBEY_SOURCE_DIR"/samples/* "$dir/"
  e2e_start_in "$dir" "$KENBEY" --no-sound QA1AAA general.rty 0
  e2e_wait_for "select no :" 30
  e2e_mouse_reported || e2e_fail "no mouse reports asked for"
  e2e_end_by_signal "$signal"
  e2e_wait_gone "MESSAGE/FKY file read" 5
  e2e_tmux kill-session -t e2e
  e2e_pass "SIG$signal: status $((128 + $(kill -l "$signal"))), terminal restored"
done

# A crash (the sanitized build keeps SIGSEGV, SIGBUS and SIGFPE for its own
# report; SIGABRT and SIGILL die of the signal in both builds): the
# terminal is given back (its settings, the normal screen) all the same.
for signal in ABRT ILL; do
  dir=$(e2e_station_dir)
  cp "$KENBEY_SOURCE_DIR"/samples/* "$dir/"
  e2e_start_in "$dir" "$KENBEY" --no-sound QA1AAA general.rty 0
  e2e_wait_for "select no :" 30
  e2e_mouse_reported || e2e_fail "no mouse reports asked for"
  e2e_end_by_signal "$signal"
  e2e_wait_gone "MESSAGE/FKY file read" 5
  e2e_tmux kill-session -t e2e
  e2e_pass "SIG$signal (a crash): status $((128 + $(kill -l "$signal"))), terminal restored"
done
