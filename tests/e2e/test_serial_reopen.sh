#!/usr/bin/env bash
# A serial line through a socat pty link after a hang-up: while the link is
# left as it was (socat killed outright), the station does not take over
# the terminal that the next program gets in its place; once socat makes
# the link anew, the line is back.
. "$(dirname "$0")/lib.sh"

command -v socat >/dev/null || e2e_fail "socat is needed for this test"
ita2() { python3 "$KENBEY_SOURCE_DIR/tests/e2e/ita2.py" "$@"; }
link=$E2E_WORK/tty
feed=$E2E_WORK/feed
mkfifo "$feed"
# The far end: whatever is written into the named pipe reaches the station.
start_socat() {
  socat pty,link="$link",raw,echo=0 PIPE:"$feed" &
  socat_pid=$!
  for _ in $(seq 50); do [[ -L $link ]] && return 0; sleep 0.1; done
  e2e_fail "socat made no link"
}
start_socat
trap 'kill "$socat_pid" "${other_pid:-}" 2>/dev/null; e2e_cleanup' EXIT

dir=$(e2e_station_dir)
cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$dir/"
printf 'port=serial:%s\r\n' "$link" >"$dir/kenbey.cfg"
e2e_start_in "$dir" "$KENBEY" --no-sound QA1AAA general.rty 0
e2e_wait_for "select no :" 30
e2e_keys Enter
e2e_wait_receive_mode "$dir"
ita2 encode "KIT" >"$feed"
e2e_wait_for "KIT" 30
first=$(readlink "$link")

# socat gone without a word: its link stays, naming a pty that is free.
kill -KILL "$socat_pid"
wait "$socat_pid" 2>/dev/null
e2e_wait_for "serial line lost: $link"
# The next program that asks for a terminal gets the freed number.
python3 -c '
import os, pty, sys, time
master, slave = pty.openpty()
print(os.ttyname(slave), flush=True)
time.sleep(60)' >"$E2E_WORK/other" &
other_pid=$!
e2e_wait_until 5 "the other program got no pty" test -s "$E2E_WORK/other"
other=$(cat "$E2E_WORK/other")
sleep 3   # three tries of the line
e2e_screen | grep -qF "serial line back" &&
  e2e_fail "the station opened $other again through the unchanged link to $first"
stty -F "$other" -a | grep -qw icanon ||
  e2e_fail "the station changed the settings of $other, another program's terminal"
e2e_pass "an unchanged link is not followed onto $other (the link named $first)"

# socat started again: the link made anew, the line back.
start_socat
e2e_wait_for "serial line back: $link" 10
ita2 encode "ZAP" >"$feed"
e2e_wait_for "ZAP" 30
e2e_pass "the link made anew: the line is back"
e2e_quit_station 60
