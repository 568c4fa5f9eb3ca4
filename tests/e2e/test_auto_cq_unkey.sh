#!/usr/bin/env bash
# The transmitter unkeys when the automatic CQ's last transmission turns the
# line to receive, not after the closing Morse R: the station's Morse prompt
# is a busy wait, and every wait serves the line.  A pty made to look like a
# UART (uart_shim.c, preloaded) stands in for a serial terminal unit's port
# (port=serial:), so that RTS can be read; Morse speed 20, where R lasts
# some 2.4 s.  The header's "AUTO CQ MODE" field blanks just before R.
. "$(dirname "$0")/lib.sh"

. "$(dirname "$0")/uart_shim.sh"
lines=$UART_SHIM_LINES

dir=$(e2e_station_dir)
cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$dir/"
e2e_start_pty_peer
printf 'port=serial:%s\r\nautocq=0\r\nrepeat_line=1\r\nrepeat_cont=1\r\nrepeat_intv=0\r\n' "$E2E_TTY" \
  >"$dir/kenbey.cfg"
e2e_start_in "$dir" env LD_PRELOAD="$UART_SHIM" UART_SHIM_DIR="$lines" \
  ASAN_OPTIONS=verify_asan_link_order=0 "$KENBEY" --no-sound QA2BBB general.rty 20
e2e_wait_for "select no :" 30
e2e_keys Enter
e2e_wait_receive_mode "$dir"
line="$lines/$(readlink "$E2E_TTY" | sed 's|^/dev/pts/||')"
rts() { tail -n 1 "$line" 2>/dev/null | cut -d' ' -f2; }
rts_on() { [[ $(rts) == 1 ]]; }

e2e_keys C-b
e2e_wait_until 20 "RTS did not rise for the automatic CQ" rts_on
e2e_wait_for "AUTO CQ MODE" 10
# The moment the header blanks, on the monotonic clock the shim uses.
blanked=$(python3 - "$E2E_SOCKET" "$E2E_WORK/tmux.conf" <<'PY'
import subprocess, sys, time
socket, conf = sys.argv[1], sys.argv[2]
end = time.monotonic() + 60
while time.monotonic() < end:
    screen = subprocess.run(["tmux", "-L", socket, "-f", conf, "capture-pane", "-p", "-t", "e2e"],
                            capture_output=True, text=True).stdout
    if "AUTO CQ MODE" not in screen:
        print("%.6f" % time.monotonic())
        sys.exit(0)
    time.sleep(0.02)
print("never")
PY
)
[[ $blanked != never ]] || e2e_fail "the automatic CQ's header never blanked"
e2e_wait_until 10 "RTS stayed on after the automatic CQ" bash -c "[[ \$(tail -n 1 '$line' | cut -d' ' -f2) == 0 ]]"
dropped=$(tail -n 1 "$line" | cut -d' ' -f1)
after=$(python3 -c "import sys; print('%.2f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$blanked" "$dropped")
echo "RTS dropped ${after} s after the header blanked (R follows the blank)"
python3 -c "import sys; sys.exit(float(sys.argv[1]) > 0.5)" "$after" ||
  e2e_fail "RTS dropped ${after} s after the header blanked: it stayed on through R"
e2e_pass "the automatic CQ's end: RTS drops as the line turns to receive, before R"
e2e_quit_station 60
