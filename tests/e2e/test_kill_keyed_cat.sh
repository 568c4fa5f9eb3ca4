#!/usr/bin/env bash
# What guards the radio when the station is killed with SIGKILL while keyed
# through rigctld (nothing in the process can act then): rigctld keeps the
# radio keyed, as the user guide says, and the wrapper it gives (a
# shell that sends "T 0" once the station has gone) unkeys it.  Skipped
# where rigctld cannot start.
. "$(dirname "$0")/lib.sh"

command -v rigctld >/dev/null && command -v rigctl >/dev/null || {
  e2e_skip "rigctld and rigctl (libhamlib-utils) are not installed"
}
rigctld_pid=""
trap '[[ -z $rigctld_pid ]] || kill "$rigctld_pid" 2>/dev/null; e2e_cleanup' EXIT
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])') ||
  e2e_fail "no free port"
rigctld -m 1 -P RIG -T 127.0.0.1 -t "$port" >/dev/null 2>&1 &
rigctld_pid=$!
radio_ptt() { rigctl -m 2 -r "127.0.0.1:$port" t 2>/dev/null; }
e2e_wait_until 10 "rigctld did not start" bash -c "rigctl -m 2 -r 127.0.0.1:$port t >/dev/null 2>&1"
keyed() { [[ $(radio_ptt) == 1 ]]; }
unkeyed() { [[ $(radio_ptt) == 0 ]]; }

# A station keyed by a long transmission, killed while keyed.  ARGS: how
# the station is run.
keyed_then_killed() {
  local dir
  dir=$(e2e_station_dir)
  cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$dir/"
  printf 'port=afsk\r\naudio_in=rx.raw\r\naudio_out=tx.raw\r\naudio_rate=8000\r\nptt=cat:2:127.0.0.1:%s\r\n' \
    "$port" >"$dir/kenbey.cfg"
  mkfifo "$dir/rx.raw"   # nothing received
  e2e_tmux kill-session -t e2e 2>/dev/null
  e2e_start_in "$dir" "$@"
  e2e_wait_for "select no :" 30
  e2e_keys Enter
  e2e_wait_receive_mode "$dir"
  e2e_type "^"
  e2e_type "RYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRY"
  e2e_wait_until 10 "the radio was not keyed" keyed
  local shell_pid pid
  shell_pid=$(e2e_tmux display-message -p -t e2e '#{pane_pid}')
  pid=$(pgrep -x kenbey -s "$(ps -o sid= -p "$shell_pid" | tr -d ' ')" | head -n 1)
  [[ -n $pid ]] || e2e_fail "no station process found"
  kill -KILL "$pid"
}

keyed_then_killed "$KENBEY" --no-sound QA1AAA general.rty 0
sleep 2
keyed || e2e_fail "rigctld unkeyed the radio by itself"
e2e_pass "SIGKILL while keyed through rigctld: the radio stays keyed (PTT $(radio_ptt) after 2 s)"
rigctl -m 2 -r "127.0.0.1:$port" T 0 >/dev/null 2>&1

keyed_then_killed sh -c "\"\$0\" \"\$@\"; rigctl -m 2 -r 127.0.0.1:$port T 0" \
  "$KENBEY" --no-sound QA1AAA general.rty 0
e2e_wait_until 2 "the wrapper did not unkey the radio" unkeyed
e2e_pass "SIGKILL under the wrapper: the radio unkeyed"
