#!/usr/bin/env bash
# A station receiving, killed with SIGTERM (and others with SIGINT, SIGQUIT), ends
# in order: the last traffic line of the log is the last character received,
# followed by the stop banner; the terminal is given back.
. "$(dirname "$0")/lib.sh"

for signal in TERM INT QUIT; do
  dir=$(e2e_station_dir)
  cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$dir/"
  rm -f "$E2E_WORK/tty"
  e2e_start_pty_peer
  printf 'port=serial:%s\r\n' "$E2E_TTY" >"$dir/kenbey.cfg"

  e2e_start_in "$dir" "$KENBEY" --no-sound QA1AAA general.rty 0
  e2e_wait_for "select no :" 30
  e2e_keys Enter
  e2e_wait_receive_mode "$dir"
  # RYRY DE QB2BBB, no line end: the text stays in the capture until the end.
  printf '\x1f\x0a\x15\x0a\x15\x04\x09\x01\x04\x17\x19\x1b\x13\x1f\x19\x19\x19' >"$E2E_TO_STATION"
  e2e_wait_for "RYRY DE QB2BBB" 30
  e2e_end_by_signal "$signal"
  log=$(ls "$dir"/[0-9]*.log)
  # The last two lines that are not blank: the received text, then the stop banner.
  tail_lines=$(tr -d '\r' <"$log" | grep -v "^$" | tail -n 2)
  text_line=$(sed -n 1p <<<"$tail_lines")
  banner=$(sed -n 2p <<<"$tail_lines")
  [[ $text_line == *"RYRY DE QB2BBB" ]] || e2e_fail "SIG$signal: last traffic line is '$text_line'"
  [[ $banner == "*== KENBEY STOP "* ]] || e2e_fail "SIG$signal: no stop banner after the traffic: '$banner'"
  kill "$E2E_PEER_PID" 2>/dev/null
  wait "$E2E_PEER_PID" 2>/dev/null
  e2e_tmux kill-session -t e2e 2>/dev/null
  e2e_pass "SIG$signal in receive mode: traffic and stop banner logged, status $((128 + $(kill -l "$signal")))"
done
