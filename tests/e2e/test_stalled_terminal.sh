#!/usr/bin/env bash
# A terminal that stops reading (its tmux server stopped, as a stalled ssh
# link or a hung terminal emulator would leave it) while the station
# transmits on the software terminal unit, the radio keyed through rigctld's
# dummy radio (ptt=cat:2:...), the audio into a file, noise into the
# receiver from a named pipe and a terminal of 40 rows, so that the
# waterfall below line 25 keeps drawing and the terminal's buffer fills at
# once:
# - the transmission runs to its end meanwhile: the radio unkeys within 2 s
#   of the tones' end and the log holds the whole text;
# - the terminal reads again: the screen is whole;
# - a crash signal while the terminal reads nothing unkeys the radio at
#   once, and the program dies of it.
. "$(dirname "$0")/lib.sh"

command -v rigctld >/dev/null && command -v rigctl >/dev/null || {
  e2e_skip "rigctld and rigctl (libhamlib-utils) are not installed"
}
rigctld_pid=""
server_pid=""
noise_pid=""
cleanup() {
  [[ -z $server_pid ]] || kill -CONT "$server_pid" 2>/dev/null
  [[ -z $noise_pid ]] || kill "$noise_pid" 2>/dev/null
  [[ -z $rigctld_pid ]] || kill "$rigctld_pid" 2>/dev/null
  e2e_cleanup
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
rigctld -m 1 -P RIG -T 127.0.0.1 -t "$port" >/dev/null 2>&1 &
rigctld_pid=$!
radio_ptt() { rigctl -m 2 -r "127.0.0.1:$port" t 2>/dev/null; }
keyed() { [[ $(radio_ptt) == 1 ]]; }
unkeyed() { [[ $(radio_ptt) == 0 ]]; }
e2e_wait_until 10 "rigctld did not start" unkeyed
now() { date +%s.%N; }
seconds_since() { python3 -c "import sys, time; print('%.2f' % (time.time() - float(sys.argv[1])))" "$1"; }

dir=$(e2e_station_dir)
cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$dir/"
mkfifo "$dir/rx.raw"
# Noise at the receiver's pace (the station reads the pipe at its rate).
python3 -c '
import os, random, struct, sys
out = open(sys.argv[1], "wb")
while True:
    out.write(struct.pack("<4000h", *(random.randint(-3000, 3000) for _ in range(4000))))
    out.flush()
' "$dir/rx.raw" 2>/dev/null &
noise_pid=$!
printf 'port=afsk\r\naudio_in=rx.raw\r\naudio_out=tx.wav\r\naudio_rate=8000\r\nptt=cat:2:127.0.0.1:%s\r\n' \
  "$port" >"$dir/kenbey.cfg"
e2e_start_in "$dir" "$KENBEY" --no-sound QA2BBB general.rty 0
e2e_tmux resize-window -t e2e -x 80 -y 40
e2e_wait_for "select no :" 30
e2e_keys Enter
e2e_wait_receive_mode "$dir"
server_pid=$(e2e_tmux display-message -p '#{pid}')
program_pid=$(e2e_program_pid)
[[ -n $server_pid && -n $program_pid ]] || e2e_fail "no tmux server or program process"
receiving_again() { (($(e2e_rx_banners "$dir") >= $1)); }

# ---- the terminal stalls in the middle of a transmission -------------------
text="THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 DE QA2BBB"
e2e_type "^"
e2e_wait_until 10 "the radio was not keyed" keyed
e2e_type "$text"
e2e_type "\\"
e2e_wait_for "LAZY DOG 0123456789" 10
kill -STOP "$server_pid"
e2e_wait_until 60 "the transmission did not end while the terminal read nothing" receiving_again 2
ended_at=$(now)
e2e_wait_until 10 "the radio stayed keyed while the terminal read nothing" unkeyed
after=$(seconds_since "$ended_at")
echo "the radio unkeyed ${after} s after receive mode began again, the terminal stalled"
python3 -c "import sys; sys.exit(float(sys.argv[1]) > 2.0)" "$after" ||
  e2e_fail "the radio unkeyed ${after} s after the transmission's end"
tr -d '\r' <"$(e2e_log_file "$dir")" | grep -qF "$text" || e2e_fail "the log does not hold the text"
e2e_pass "a stalled terminal: the transmission ends, the radio unkeys, the log is whole"

kill -CONT "$server_pid"
e2e_wait_for "$text" 10
screen=$(e2e_screen)
# The frame's rows stand as drawn: the header, the ruler, line 25's keys.
grep -qF "$(e2e_ruler)" <<<"$screen" || e2e_fail "the ruler is not whole after the terminal read again"
(($(wc -l <<<"$screen") == 40)) || e2e_fail "the screen has $(wc -l <<<"$screen") rows"
e2e_pass "the terminal reads again: the screen is whole"

# ---- a crash while the terminal reads nothing --------------------------------
e2e_type "^"
e2e_wait_until 10 "the radio was not keyed for the second transmission" keyed
e2e_type "RYRY RYRY RYRY RYRY RYRY RYRY RYRY RYRY RYRY RYRY RYRY RYRY RYRY RYRY"
sleep 1
kill -STOP "$server_pid"
sleep 1.5
keyed || e2e_fail "the radio unkeyed while the station was transmitting"
# The signal sent and rigctld asked at once, again and again, until the
# radio reads unkeyed.
after=$(python3 - "$program_pid" "$port" <<'PY'
import os, signal, socket, sys, time
pid, port = int(sys.argv[1]), int(sys.argv[2])
rig = socket.create_connection(("127.0.0.1", port))
reader = rig.makefile("r")
start = time.monotonic()
os.kill(pid, signal.SIGABRT)
while time.monotonic() - start < 5:
    rig.sendall(b"t\n")
    if reader.readline().strip() == "0":
        print("%.3f" % (time.monotonic() - start))
        sys.exit(0)
print("never")
PY
)
[[ $after != never ]] || e2e_fail "the radio stayed keyed after the crash"
echo "the radio unkeyed ${after} s after SIGABRT, the terminal stalled"
gone() { ! kill -0 "$program_pid" 2>/dev/null; }
e2e_wait_until 5 "the program did not die of the crash with the terminal stalled" gone
kill -CONT "$server_pid"
status=$(e2e_wait_exit 10)
[[ $status == 134 ]] || e2e_fail "the crash gave status $status, not 134"
e2e_pass "a crash with the terminal stalled: the radio unkeys first, the program dies of its signal"
