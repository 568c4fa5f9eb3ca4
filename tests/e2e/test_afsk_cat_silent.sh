#!/usr/bin/env bash
# A radio keyed over CAT that never answers (a listener that takes the
# connection and stays silent, as a hung rigctld or a radio switched off
# behind a network adapter would): the station starts all the same, line 25
# says the radio cannot be reached, and a transmission runs to its end with
# the clock and the keys alive.  Audio through files, no sound device.
# Then audio_out= naming the day's log is refused before the title screen
# and the log is left as it was.
. "$(dirname "$0")/lib.sh"

listener_pid=""
trap '[[ -z $listener_pid ]] || kill "$listener_pid" 2>/dev/null; e2e_cleanup' EXIT
python3 - "$E2E_WORK/radio-port" <<'PY' &
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(4)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
held = []
while True:
    c, _ = s.accept()
    held.append(c)   # taken, read by nobody, never answered
PY
listener_pid=$!
e2e_wait_until 10 "the silent radio did not start" test -s "$E2E_WORK/radio-port"
port=$(cat "$E2E_WORK/radio-port")

dir=$(e2e_station_dir)
cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$dir/"
mkfifo "$dir/rx.raw"   # a receiver with no signal
printf 'port=afsk\r\naudio_in=rx.raw\r\naudio_out=tx.wav\r\naudio_rate=8000\r\nptt=cat:2:127.0.0.1:%s\r\n' \
  "$port" >"$dir/kenbey.cfg"
e2e_start_in "$dir" "$KENBEY" --no-sound QA2BBB general.rty 0
e2e_wait_for "select no :" 30
e2e_keys Enter
e2e_wait_receive_mode "$dir"
e2e_wait_for "CAT: cannot reach radio model 2 on 127.0.0.1:$port" 20
e2e_pass "a radio that does not answer: the station starts, line 25 says so"

e2e_type "^"
e2e_type "RYRY DE QA2BBB"
e2e_type "\\"
receiving_again() { (($(tr -d '\r' <"$dir"/[0-9]*.log | grep -c "RX MODE") >= 2)); }
e2e_wait_until 30 "the transmission did not end with the radio silent" receiving_again
e2e_quit_station 60
text=$("$KENBEY_BINARY_DIR/kenbey-modem" rx "$dir/tx.wav") || e2e_fail "tx.wav cannot be read"
grep -q "RYRY DE QA2BBB" <<<"$text" || e2e_fail "tx.wav decoded as '$text'"
e2e_pass "a transmission runs to its end while the radio never answers"

# audio_out= naming the day's log: refused, the log untouched.
log=$(ls "$dir"/[0-9]*.log)
cp "$log" "$E2E_WORK/log-before"
printf 'port=afsk\r\naudio_in=rx.raw\r\naudio_out=%s\r\n' "$(basename "$log")" >"$dir/kenbey.cfg"
e2e_tmux kill-session -t e2e
e2e_start_in "$dir" bash -c '"$0" --no-sound QA2BBB 2>"$1"' "$KENBEY" "$E2E_WORK/refusal"
status=$(e2e_wait_exit 30)
[[ $status == 2 ]] || e2e_fail "audio_out= naming the log gave status $status, not 2"
grep -q "would overwrite" "$E2E_WORK/refusal" || e2e_fail "the refusal does not say why: '$(cat "$E2E_WORK/refusal")'"
cmp -s "$log" "$E2E_WORK/log-before" || e2e_fail "the log was changed"
e2e_pass "audio_out= naming the day's log is refused with status 2, the log intact"
