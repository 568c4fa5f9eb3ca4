#!/usr/bin/env bash
# The station on a serial line (a pseudo-terminal standing in for the
# terminal unit): received Baudot codes show in the traffic window with the
# shift indicator, the operator's F changes how the next codes read, and the
# log holds the banners and the text.
. "$(dirname "$0")/lib.sh"

command -v python3 >/dev/null || e2e_fail "python3 is needed for the pty peer"
dir=$(e2e_station_dir)
cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$dir/"
fifo=$E2E_WORK/to-station
mkfifo "$fifo"
start_peer() {
  rm -f "$E2E_WORK/tty"
  python3 "$KENBEY_SOURCE_DIR/tests/e2e/pty_peer.py" "$E2E_WORK/tty" "$fifo" "$E2E_WORK/from-station" &
  peer=$!
  for _ in $(seq 50); do [[ -L "$E2E_WORK/tty" ]] && break; sleep 0.1; done
}
start_peer
trap 'kill "$peer" 2>/dev/null; e2e_cleanup' EXIT
# The line from the configuration file, at its outer level.
printf 'port=serial:%s\r\n' "$E2E_WORK/tty" >"$dir/kenbey.cfg"

e2e_start_in "$dir" "$KENBEY" --no-sound QA1AAA general.rty 0
e2e_wait_for "select no :" 30
e2e_keys Enter   # the proposed file
e2e_wait_for "|ｰｰｰｰ1ｰｰｰｰ|" 30
e2e_wait_receive_mode "$dir"
e2e_wait_for "ｰｰｰｰ7ｰｰｰｰ|ｰｰｰｰL"

# CQ CQ DE QA1AAA QA1AAA K, carriage return, line feed: ITA2 with the
# figures shift around each 1.
printf '\x1f\x0e\x17\x04\x0e\x17\x04\x09\x01\x04\x17\x03\x1b\x17\x1f\x03\x03\x03\x04' >"$fifo"
printf '\x17\x03\x1b\x17\x1f\x03\x03\x03\x04\x0f\x08\x02' >"$fifo"
e2e_wait_for "CQ CQ DE QA1AAA QA1AAA K" 30
e2e_pass "received codes in the traffic window, shift indicator L"

# F: the following codes read as figures (Q I -> 1 8), until a letters shift.
e2e_keys F
e2e_wait_for "ｰｰｰｰ7ｰｰｰｰ|ｰｰｰｰF"
printf '\x17\x06\x04\x1f\x0f\x08\x02' >"$fifo"
e2e_wait_for "18 K" 30
e2e_pass "F typed by the operator: the next codes read as figures"

# A transmission: ^, the text, the end mark.  The codes reach the far end at
# the line's pace, one byte a code.
e2e_type "^"
e2e_type "RYRY"
e2e_type "\\"
e2e_wait_bytes "$E2E_WORK/from-station" 0a150a15 30 ||
  e2e_fail "RYRY did not reach the far end: $(od -An -tx1 "$E2E_WORK/from-station" | head -c 300)"
e2e_pass "typed text sent over the serial line"
# Back in receive mode once the end mark has gone out: a second separator
# closes the transmission on the screen.
separators() { e2e_screen | grep -c -x -- "$(printf -- '-%.0s' $(seq 80))"; }
for _ in $(seq 300); do (($(separators) >= 2)) && break; sleep 0.1; done
(($(separators) >= 2)) || e2e_fail "the transmission did not end"

# The adapter unplugged: line 25 says so and the station carries on; plugged
# in again (a new device behind the same name), the line comes back.
kill "$peer"
wait "$peer" 2>/dev/null
e2e_wait_for "serial line lost: $E2E_WORK/tty"
start_peer
e2e_wait_for "serial line back: $E2E_WORK/tty" 30
printf '\x1f\x03\x07\x10\x18\x08\x02' >"$fifo"   # AUTO
e2e_wait_for "AUTO" 30
e2e_pass "the device lost and back again"

e2e_quit_station 60
log=$(cat "$dir"/[0-9][0-9][0-9][0-9][0-9][0-9].log)
grep -q "KENBEY START" <<<"$log" || e2e_fail "no start banner in the log"
grep -q "RX MODE" <<<"$log" || e2e_fail "no receive banner in the log"
grep -q "KENBEY STOP" <<<"$log" || e2e_fail "no stop banner in the log"
grep -q $'CQ CQ DE QA1AAA QA1AAA K\r$' <<<"$log" || e2e_fail "the received text is not in the log with CR LF"
grep -q $'18 K\r$' <<<"$log" || e2e_fail "the figures are not in the log"
# Start banner, receive banner, the received text, the transmission, then
# the stop banner.
line_of() { grep -n -m1 -F -- "$1" <<<"$log" | cut -d: -f1; }
order="$(line_of "KENBEY START") $(line_of "RX MODE") $(line_of "QA1AAA QA1AAA K")"
order+=" $(line_of "TX MODE") $(line_of "RYRY") $(line_of "KENBEY STOP")"
[[ $(wc -w <<<"$order") == 6 ]] || e2e_fail "the log lacks lines: $order"
tr ' ' '\n' <<<"$order" | sort -n -C || e2e_fail "the log's order is wrong: $order"
e2e_pass "the log holds the banners and the text in order"
