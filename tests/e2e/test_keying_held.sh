#!/usr/bin/env bash
# The keying does not wait on the station's own thread.  A pty made to look
# like a UART (uart_shim.c, preloaded into the station) stands in for a PTT
# port (ptt=rts:) and for a serial terminal unit's port (port=serial:), so
# that RTS can be read; the station's thread is held in the middle of a
# transmission (hold_thread.py), as a thread blocked on a file or a
# terminal would be, while its other threads run on:
# - ptt=rts: PTT drops within 2 s of the hold; let go, the station says so
#   on line 25 and ends that transmission unkeyed; the next one keys and
#   unkeys as usual; SIGTERM while keyed unkeys at once;
# - port=serial: RTS drops within 2 s of the hold.
. "$(dirname "$0")/lib.sh"

. "$(dirname "$0")/uart_shim.sh"
lines=$UART_SHIM_LINES
holder_pid=""
trap '[[ -z $holder_pid ]] || kill "$holder_pid" 2>/dev/null; e2e_cleanup' EXIT

# The file where the shim tells the lines of the pty behind LINK.
lines_file() { echo "$lines/$(readlink "$1" | sed 's|^/dev/pts/||')"; }
rts() { tail -n 1 "$1" 2>/dev/null | cut -d' ' -f2; }
rts_on() { [[ $(rts "$1") == 1 ]]; }
rts_off() { [[ $(rts "$1") == 0 ]]; }
# The monotonic time of the last change the shim told.
last_change() { tail -n 1 "$1" | cut -d' ' -f1; }
within() { python3 -c "import sys; sys.exit(not float(sys.argv[2]) - float(sys.argv[1]) <= float(sys.argv[3]))" "$@"; }
run_station() {
  e2e_start_in "$1" env LD_PRELOAD="$UART_SHIM" UART_SHIM_DIR="$lines" \
    ASAN_OPTIONS=verify_asan_link_order=0 "$KENBEY" --no-sound QA2BBB general.rty 0
  e2e_wait_for "select no :" 30
  e2e_keys Enter
  e2e_wait_receive_mode "$1"
}
# hold_station SECONDS: holds the station's thread; prints when it was held.
# Exit 2 when this machine does not let a thread be held.
hold_station() {
  rm -f "$E2E_WORK/hold"
  python3 "$KENBEY_SOURCE_DIR/tests/e2e/hold_thread.py" "$(e2e_program_pid)" "$1" >"$E2E_WORK/hold" 2>&1 &
  local hold_pid=$! _
  for _ in $(seq 50); do
    grep -q "^held" "$E2E_WORK/hold" && { cut -d' ' -f2 <(grep "^held" "$E2E_WORK/hold"); return 0; }
    kill -0 "$hold_pid" 2>/dev/null || break
    sleep 0.05
  done
  wait "$hold_pid"
  return 2
}
let_go() { e2e_wait_until 10 "the station's thread was not let go" grep -q "^let go" "$E2E_WORK/hold"; }
# dropped_after_hold WHAT LINES HELD: WHAT (PTT or RTS) drops within 2 s of
# the hold; let go, the station says so and the transmission ends.
dropped_after_hold() {
  local what=$1 lines=$2 held=$3
  e2e_wait_until 5 "$what stayed on with the station's thread held" rts_off "$lines"
  echo "$what dropped $(python3 -c "import sys; print('%.2f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$held" "$(last_change "$lines")") s after the station's thread was held"
  within "$held" "$(last_change "$lines")" 2.0 || e2e_fail "$what dropped more than 2 s after the hold"
  let_go
  e2e_wait_for "the station stalled: $what dropped until the next transmission" 10
  e2e_type "\\"
  e2e_wait_until 40 "the transmission did not end after the hold" receiving_again 2
}

# ---- PTT on a serial port's RTS (afsk) -----------------------------------------
python3 -c '
import os, pty, sys, time
master, slave = pty.openpty()
os.symlink(os.ttyname(slave), sys.argv[1])
time.sleep(100000)' "$E2E_WORK/ptt-port" &
holder_pid=$!
e2e_wait_until 5 "the PTT port did not appear" test -L "$E2E_WORK/ptt-port"
dir=$(e2e_station_dir)
cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$dir/"
mkfifo "$dir/rx.raw"   # a receiver with no signal
printf 'port=afsk\r\naudio_in=rx.raw\r\naudio_out=tx.wav\r\naudio_rate=8000\r\nptt=rts:%s\r\n' \
  "$E2E_WORK/ptt-port" >"$dir/kenbey.cfg"
run_station "$dir"
ptt=$(lines_file "$E2E_WORK/ptt-port")
receiving_again() { (($(e2e_rx_banners "$dir") >= $1)); }

e2e_type "^"
e2e_wait_until 10 "PTT did not key" rts_on "$ptt"
e2e_type "RYRY RYRY RYRY RYRY RYRY RYRY RYRY RYRY RYRY RYRY RYRY RYRY DE QA2BBB"
sleep 1
held=$(hold_station 3) || {
  e2e_skip "this machine does not let a thread be held (ptrace)"
}
dropped_after_hold PTT "$ptt" "$held"
rts_off "$ptt" || e2e_fail "the cut transmission keyed again"
e2e_pass "ptt=rts: the station's thread held, PTT drops; let go, it says so and goes on"

e2e_type "^"
e2e_wait_until 10 "the next transmission did not key" rts_on "$ptt"
e2e_type "RYRY DE QA2BBB"
e2e_type "\\"
e2e_wait_until 30 "the next transmission did not end" receiving_again 3
e2e_wait_until 5 "PTT stayed keyed after the next transmission" rts_off "$ptt"
e2e_pass "the next transmission keys and unkeys as usual"

e2e_type "^"
e2e_wait_until 10 "the last transmission did not key" rts_on "$ptt"
e2e_type "RYRY RYRY RYRY RYRY RYRY RYRY RYRY RYRY"
sleep 1
signalled=$(python3 -c 'import time; print("%.6f" % time.monotonic())')
kill -TERM "$(e2e_program_pid)"
e2e_wait_until 5 "PTT stayed keyed after SIGTERM" rts_off "$ptt"
echo "PTT dropped $(python3 -c "import sys; print('%.3f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$signalled" "$(last_change "$ptt")") s after SIGTERM"
within "$signalled" "$(last_change "$ptt")" 1.0 || e2e_fail "PTT dropped more than 1 s after SIGTERM"
status=$(e2e_wait_exit 15)
[[ $status == 143 ]] || e2e_fail "SIGTERM gave status $status"
e2e_pass "SIGTERM while keyed: PTT drops at once, the program ends in order"
e2e_tmux kill-session -t e2e

# ---- a serial terminal unit's RTS ----------------------------------------------
dir=$(e2e_station_dir)
cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$dir/"
e2e_start_pty_peer
printf 'port=serial:%s\r\n' "$E2E_TTY" >"$dir/kenbey.cfg"
run_station "$dir"
line=$(lines_file "$E2E_TTY")
e2e_type "^"
e2e_wait_until 10 "RTS did not rise" rts_on "$line"
e2e_type "RYRY RYRY RYRY RYRY RYRY RYRY RYRY RYRY RYRY RYRY RYRY RYRY DE QA2BBB"
sleep 1
held=$(hold_station 3) || e2e_fail "the station's thread could not be held a second time"
dropped_after_hold RTS "$line" "$held"
e2e_quit_station 60
e2e_pass "port=serial: the station's thread held, RTS drops; let go, it says so and goes on"
