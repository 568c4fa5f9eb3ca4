#!/usr/bin/env bash
# The ways a serial terminal unit's port can fail while the station
# transmits on it (port=serial: on a pty made to look like a UART by
# uart_shim.c, so that RTS can be read):
# - the pty's other end closed in the middle of a transmission: line 25
#   says the line is lost, the end mark still ends the transmission, the
#   log holds every character typed; the other end back (its link made
#   anew): the line is back, and the next transmission raises and drops RTS;
# - SIGTERM, SIGHUP and SIGINT while keyed: RTS drops at once, the log ends
#   with what was sent and the stop banner, the terminal is given back.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/uart_shim.sh"
lines=$UART_SHIM_LINES

lines_file() { echo "$lines/$(readlink "$1" | sed 's|^/dev/pts/||')"; }
rts() { tail -n 1 "$1" 2>/dev/null | cut -d' ' -f2; }
rts_on() { [[ $(rts "$1") == 1 ]]; }
rts_off() { [[ $(rts "$1") == 0 ]]; }
last_change() { tail -n 1 "$1" | cut -d' ' -f1; }
monotonic() { python3 -c 'import time; print("%.6f" % time.monotonic())'; }
seconds_between() { python3 -c "import sys; print('%.3f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$1" "$2"; }

dir=$(e2e_station_dir)
cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$dir/"
e2e_start_pty_peer
printf 'port=serial:%s\r\n' "$E2E_TTY" >"$dir/kenbey.cfg"
log_text() { e2e_log_text "$dir"; }
receiving_again() { (($(e2e_rx_banners "$dir") >= $1)); }
start_station() {
  e2e_start_in "$dir" env LD_PRELOAD="$UART_SHIM" UART_SHIM_DIR="$lines" \
    ASAN_OPTIONS=verify_asan_link_order=0 "$KENBEY" --no-sound QA2BBB general.rty 0
  e2e_wait_for "select no :" 30
  e2e_keys Enter
  e2e_wait_until 30 "receive mode did not begin" receiving_again "$1"
}

# ---- the other end closed mid-transmission ------------------------------------------
start_station 1
line=$(lines_file "$E2E_TTY")
text="THE OTHER END GOES AWAY RYRYRYRY 0123456789 DE QA2BBB"
e2e_type "^"
e2e_wait_until 10 "RTS did not rise" rts_on "$line"
e2e_type "$text"
e2e_type "\\"
sleep 2
kill "$E2E_PEER_PID"
wait "$E2E_PEER_PID" 2>/dev/null
E2E_PEER_PID=""
e2e_wait_for "serial line lost" 10
e2e_wait_until 60 "the transmission did not end with the line lost" receiving_again 2
log_text | grep -qF "$text" || e2e_fail "the log does not hold the text sent as the line was lost"
e2e_pass "the other end closed mid-transmission: line 25 says so, the transmission ends, the log is whole"

e2e_start_pty_peer
e2e_wait_for "serial line back" 15
line=$(lines_file "$E2E_TTY")
e2e_type "^"
e2e_wait_until 10 "RTS did not rise on the line back" rts_on "$line"
e2e_type "RYRY DE QA2BBB"
e2e_type "\\"
e2e_wait_until 30 "the transmission on the line back did not end" receiving_again 3
e2e_wait_until 10 "RTS stayed up after the transmission on the line back" rts_off "$line"
far_end_read() { python3 "$KENBEY_SOURCE_DIR/tests/e2e/ita2.py" decode "$E2E_FROM_STATION" | grep -qF "RYRY DE QA2BBB"; }
e2e_wait_until 10 "the far end back did not read the transmission" far_end_read
e2e_pass "the other end back: the line is taken up again, RTS rises and drops"
e2e_quit_station 60
e2e_tmux kill-session -t e2e

# ---- stop signals while keyed -------------------------------------------------------
for signal in TERM HUP INT; do
  start_station $(($(e2e_rx_banners "$dir") + 1))
  line=$(lines_file "$E2E_TTY")
  e2e_type "^"
  e2e_wait_until 10 "SIG$signal: RTS did not rise" rts_on "$line"
  e2e_type "SIG$signal WHILE KEYED RYRYRYRY RYRYRYRY RYRYRYRY RYRYRYRY"
  sleep 3   # some 18 characters sent, the rest still queued
  signalled=$(monotonic)
  e2e_end_by_signal "$signal"
  rts_off "$line" || e2e_fail "SIG$signal: RTS is up after the program ended"
  echo "SIG$signal: RTS dropped $(seconds_between "$signalled" "$(last_change "$line")") s after the signal"
  e2e_log_ends_sent "$dir" "SIG$signal WH"
  e2e_tmux kill-session -t e2e
done
e2e_pass "SIGTERM, SIGHUP and SIGINT while keyed: RTS drops, the log ends with what was sent and the stop banner"
