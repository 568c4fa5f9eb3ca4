#!/usr/bin/env bash
# The skimmer with the radio on CAT: hamlib's dummy radio behind rigctld,
# its dial set by another client (rigctl F) as an operator turns the knob.
# Reverse off: the radio on lower sideband, a tone's RF the dial less the tone.
# - The list gives each signal's mark on the air in kHz; the spot the same.
# - The dial turned while the band plays: the list follows within a read.
# - The radio lost: the list goes back to the offsets from the set mark.
. "$(dirname "$0")/lib.sh"

command -v rigctld >/dev/null && command -v rigctl >/dev/null || {
  e2e_skip "rigctld and rigctl (libhamlib-utils) are not installed"
}
: "${KENBEY_BINARY_DIR:=$(dirname "$KENBEY")}"
modem=$KENBEY_BINARY_DIR/kenbey-modem
[[ -x $modem ]] || e2e_fail "kenbey-modem is not built in $KENBEY_BINARY_DIR"

rigctld_pid=""
trap '[[ -z $rigctld_pid ]] || kill "$rigctld_pid" 2>/dev/null; e2e_cleanup' EXIT
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
rig_port=$(free_port) || e2e_fail "no free port"
rigctld -m 1 -P RIG -T 127.0.0.1 -t "$rig_port" >/dev/null 2>&1 &
rigctld_pid=$!
e2e_wait_until 10 "rigctld did not start" bash -c "rigctl -m 2 -r 127.0.0.1:$rig_port t >/dev/null 2>&1"
tune() { rigctl -m 2 -r "127.0.0.1:$rig_port" F "$1" || e2e_fail "rigctl F $1 failed"; }
tune 14085125

dir=$(e2e_station_dir)
cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$dir/"
for _ in $(seq 20); do echo "RYRYRYRY THE MAIN STATION SENDS ITS TEXT"; done |
  "$modem" tx --rate 8000 --mark 2125 -o "$dir/a.wav" || e2e_fail "kenbey-modem tx failed"
for _ in $(seq 20); do echo "CQ CQ DE QA3CCC QA3CCC K"; done |
  "$modem" tx --rate 8000 --mark 1415 -o "$dir/b.wav" || e2e_fail "kenbey-modem tx failed"
python3 "$(dirname "$0")/mix_band.py" "$dir" a.wav:0 b.wav:2 || e2e_fail "mixing the band failed"
printf 'port=afsk\r\naudio_in=rx.wav\r\naudio_out=tx.wav\r\naudio_rate=8000\r\nptt=cat:2:127.0.0.1:%s\r\nspots_file=spots.txt\r\nspots_call=QA2BBB\r\n' \
  "$rig_port" >"$dir/kenbey.cfg"

e2e_start_in "$dir" "$KENBEY" --no-sound QA2BBB general.rty 0
e2e_tmux resize-window -t e2e -x 80 -y 40 2>/dev/null || e2e_tmux resize-pane -t e2e -x 80 -y 40
e2e_wait_for "select no :" 30
e2e_keys Enter
e2e_wait_receive_mode "$dir"

list_shows() { e2e_screen | sed -n '34,40p' | grep -qE "$1"; }
rows() { e2e_screen | sed -n '34,40p'; }
# The main mark 2125 Hz: 14083.0; QA3CCC's 1415 Hz: 14083.7 (one decimal in 14 MHz).
e2e_wait_until 30 "QA3CCC is not listed on the air: '$(rows)'" list_shows '^[1-9]  14083\.7 .*QA3CCC'
e2e_wait_until 10 "the main station is not listed on the air: '$(rows)'" list_shows '^[1-9]  14083\.0 .*MAIN STATION'
e2e_pass "the list gives each signal's mark on the air, the dial less its tone"

spotted() { grep -q "QA3CCC" "$dir/spots.txt" 2>/dev/null; }
e2e_wait_until 30 "QA3CCC was not spotted" spotted
grep -q "^DX de QA2BBB-#:  14083\.7  QA3CCC .*RTTY .* dB 45 BPS CQ .*Z$" "$dir/spots.txt" ||
  e2e_fail "the spot is not on the air: $(cat "$dir/spots.txt")"
e2e_pass "the spot carries the frequency on the air: $(head -n 1 "$dir/spots.txt")"

tune 7085125
e2e_wait_until 10 "the list did not follow the dial: '$(rows)'" list_shows '^[1-9]  7083\.7[0-2] .*QA3CCC'
e2e_pass "the dial turned to 7085.125 kHz: the list follows (two decimals where they fit)"

kill "$rigctld_pid" 2>/dev/null
wait "$rigctld_pid" 2>/dev/null
rigctld_pid=""
e2e_wait_until 30 "the list did not go back to the offsets: '$(rows)'" list_shows '^[1-9]  -71[0-9] Hz .*QA3CCC'
e2e_pass "the radio lost: the list gives the offsets from the set mark again"

e2e_quit_station 60
e2e_terminal_restored || e2e_fail "the terminal's settings are not as they were"
e2e_pass "the station ends in order"
