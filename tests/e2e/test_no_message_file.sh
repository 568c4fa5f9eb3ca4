#!/usr/bin/env bash
# A directory without a message file, as a first run from the install
# leaves it: "I CAN NOT FIND [MESAGE FILE]" after each cycle, and the
# keyboard still ends the program there, with ESC as with X, and gives
# the terminal back.
. "$(dirname "$0")/lib.sh"

for quit in Escape x X; do
  dir=$(e2e_station_dir)
  e2e_tmux kill-session -t e2e 2>/dev/null
  e2e_start_in "$dir" "$KENBEY" --no-sound QA1AAA
  e2e_wait_for "I CAN NOT FIND [MESAGE FILE] !!" 30
  # RETURN runs a cycle with the built-in messages; ESC ends it.
  e2e_keys Enter
  e2e_wait_receive_mode "$dir"
  e2e_keys Escape
  e2e_wait_for "I CAN NOT FIND [MESAGE FILE] !!" 30
  if [[ $quit == Escape ]]; then e2e_keys Escape; else e2e_type "$quit"; fi
  status=$(e2e_wait_exit 30)
  [[ $status == 0 ]] || e2e_fail "$quit at PLEASE PUSH [RETURN] gave status $status"
  e2e_terminal_restored || e2e_fail "the terminal was not given back as it was"
  grep -q "KENBEY STOP" "$(e2e_log_file "$dir")" ||
    e2e_fail "the log does not end the run: $(cat "$(e2e_log_file "$dir")")"
  e2e_pass "$quit at PLEASE PUSH [RETURN] ends the program in order"
done
