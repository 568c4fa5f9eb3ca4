#!/usr/bin/env bash
# 5,000 codes at once over a serial pty, far more than the line carries in
# the minutes the test waits: the station reads only what its buffer has
# room for and the rest waits in the kernel, so nothing is dropped: line 25
# tells of no dropped codes, and the log holds the start of the text whole
# and in order, with no line about dropped codes.
. "$(dirname "$0")/lib.sh"

dir=$(e2e_station_dir)
cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$dir/"
e2e_start_pty_peer
printf 'port=serial:%s\r\n' "$E2E_TTY" >"$dir/kenbey.cfg"
e2e_start_in "$dir" "$KENBEY" --no-sound QA1AAA general.rty 0
e2e_wait_for "select no :" 30
e2e_keys Enter
e2e_wait_receive_mode "$dir"

# Numbered lines, their codes cut at 5,000.
text=$(for i in $(seq -w 1 400); do echo "$i THE QUICK BROWN FOX JUMPS"; done)
python3 "$KENBEY_SOURCE_DIR/tests/e2e/ita2.py" encode "$text" | head -c 5000 >"$E2E_WORK/flood"
[[ $(stat -c %s "$E2E_WORK/flood") == 5000 ]] || e2e_fail "the flood is not 5,000 codes"
cat "$E2E_WORK/flood" >"$E2E_TO_STATION"
sleep 12
e2e_screen | grep -q "codes dropped" && e2e_fail "line 25 told of dropped codes: $(e2e_screen | tail -n 1)"
e2e_pass "12 s into the flood: no codes dropped"

# ESC ends the cycle; its flush puts what was received into the log.
e2e_keys Escape
e2e_wait_for "select no :" 30
log=$(e2e_log_file "$dir")
python3 - "$log" "$text" <<'PYEOF' || e2e_fail "the log does not hold the start of the text whole"
import sys
log = open(sys.argv[1], "rb").read().decode("latin-1")
text = sys.argv[2].replace("\n", "\r\n") + "\r\n"
assert "codes dropped" not in log, "a line about dropped codes"
start = log.index("\r\n", log.rindex("RX MODE")) + 2
traffic = log[start:log.rindex("\r\n\r\n*=")]
# About six codes a second for some 13 s: more than 60 characters.
assert len(traffic) > 60, repr(traffic)
assert text.startswith(traffic), repr(traffic)
print("PASS: the log holds the first %d characters of the flood, in order" % len(traffic))
PYEOF
e2e_type x
e2e_keys Enter
status=$(e2e_wait_exit 30)
[[ $status == 0 ]] || e2e_fail "the station ended with status $status"
