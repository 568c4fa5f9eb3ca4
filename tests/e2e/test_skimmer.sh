#!/usr/bin/env bash
# The skimmer as an operator meets it at 80 x 40: a band of three stations
# in a recording (the main one on the set tones, two others calling CQ).
# - The rows below the waterfall list every signal with its number, offset,
#   SNR, call and text; the numbers stand on the waterfall's scale.
# - A spot client that logged in gets the CQing stations' spots, and the
#   spots file has them.
# - Alt and a signal's number tunes the main receiver onto it, at its shift:
#   its text then prints in the traffic window.
. "$(dirname "$0")/lib.sh"

: "${KENBEY_BINARY_DIR:=$(dirname "$KENBEY")}"
modem=$KENBEY_BINARY_DIR/kenbey-modem
[[ -x $modem ]] || e2e_fail "kenbey-modem is not built in $KENBEY_BINARY_DIR"

dir=$(e2e_station_dir)
cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$dir/"
for _ in $(seq 12); do echo "RYRYRYRY THE MAIN STATION SENDS ITS TEXT"; done |
  "$modem" tx --rate 8000 --mark 2125 -o "$dir/a.wav" || e2e_fail "kenbey-modem tx failed"
for _ in $(seq 12); do echo "CQ CQ DE QA3CCC QA3CCC K"; done |
  "$modem" tx --rate 8000 --mark 1415 -o "$dir/b.wav" || e2e_fail "kenbey-modem tx failed"
for _ in $(seq 12); do echo "CQ TEST QB4DDD QB4DDD"; done |
  "$modem" tx --rate 8000 --mark 2615 --shift 200 -o "$dir/c.wav" || e2e_fail "kenbey-modem tx failed"
python3 "$(dirname "$0")/mix_band.py" "$dir" a.wav:0 b.wav:2 c.wav:4 || e2e_fail "mixing the band failed"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'port=afsk\r\naudio_in=rx.wav\r\naudio_out=tx.wav\r\naudio_rate=8000\r\nptt=none\r\nspots=%s\r\nspots_file=spots.txt\r\nspots_call=QA2BBB\r\n' \
  "$port" >"$dir/kenbey.cfg"

e2e_start_in "$dir" "$KENBEY" --no-sound QA2BBB general.rty 0
e2e_tmux resize-window -t e2e -x 80 -y 40 2>/dev/null || e2e_tmux resize-pane -t e2e -x 80 -y 40
e2e_wait_for "select no :" 30
# A cluster client: logs in, then reads what comes for a while.
python3 - "$port" "$dir/client.txt" <<'PY' &
import socket, sys, time
s = None
for _ in range(100):
    try:
        s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
        break
    except OSError:
        time.sleep(0.1)
s.settimeout(0.5)
s.sendall(b"QZ9ZZ\r\n")
got = b""
end = time.time() + 60
while time.time() < end:
    try:
        chunk = s.recv(4096)
        if not chunk:
            break
        got += chunk
        open(sys.argv[2], "wb").write(got)
    except socket.timeout:
        pass
PY
client=$!
e2e_keys Enter
e2e_wait_receive_mode "$dir"

list_shows() { e2e_screen | sed -n '34,40p' | grep -q "$1"; }
e2e_wait_until 30 "the list does not show QA3CCC" list_shows 'QA3CCC *CQ CQ DE QA3CCC'
e2e_wait_until 30 "the list does not show QB4DDD" list_shows 'QB4DDD'
e2e_wait_until 10 "the list does not show the main station" list_shows 'MAIN STATION'
number=$(e2e_screen | sed -n '34,40p' | grep 'QA3CCC' | head -n 1 | cut -c1)
[[ $number =~ ^[1-9]$ ]] || e2e_fail "no number before QA3CCC's row: '$(e2e_screen | sed -n '34,40p')'"
e2e_screen | sed -n 26p | grep -q "$number" || e2e_fail "the scale row has no $number: '$(e2e_screen | sed -n 26p)'"
e2e_pass "every signal is listed below the waterfall with its number, call and text"

spotted() { grep -q "QA3CCC" "$dir/spots.txt" 2>/dev/null && grep -q "QB4DDD" "$dir/spots.txt" && grep -q "QB4DDD" "$dir/client.txt" 2>/dev/null; }
e2e_wait_until 30 "the spots did not come" spotted
grep -q "^DX de QA2BBB-#: .* QA3CCC .*RTTY .* dB 45 BPS CQ .*Z$" "$dir/spots.txt" ||
  e2e_fail "the spot line is not a cluster's: $(cat "$dir/spots.txt")"
grep -q "Hello QZ9ZZ" "$dir/client.txt" || e2e_fail "the client was not greeted: $(cat "$dir/client.txt")"
e2e_pass "the CQing stations are spotted to the logged-in client and into the spots file"

line25_shows() { e2e_screen | sed -n 25p | grep -qE "$1"; }
traffic_shows() { e2e_screen | sed -n '1,24p' | grep -q "$1"; }
e2e_keys "M-$number"
e2e_wait_until 10 "Alt-$number did not tune to QA3CCC" line25_shows 'mark 14(0[5-9]|1[0-9]|2[0-5]) Hz'
e2e_wait_until 30 "QA3CCC's text does not print in the traffic window" traffic_shows 'DE QA3CCC'
e2e_pass "Alt-$number tunes the main receiver onto QA3CCC, whose text then prints"

other=
numbered() { other=$(e2e_screen | sed -n '34,40p' | grep "$1" | head -n 1 | cut -c1); [[ $other =~ ^[1-9]$ ]]; }
e2e_wait_until 10 "QB4DDD's row has no number: '$(e2e_screen | sed -n '34,40p')'" numbered 'QB4DDD'
e2e_keys "M-$other"
e2e_wait_until 10 "Alt-$other did not tune to QB4DDD at its shift" line25_shows 'mark 26(0[5-9]|1[0-9]|2[0-5]) Hz.*shift 200'
e2e_wait_until 30 "QB4DDD's text does not print in the traffic window" traffic_shows 'CQ TEST QB4DDD'
e2e_pass "Alt-$other tunes onto QB4DDD with its shift of 200 Hz"

kill "$client" 2>/dev/null || true
e2e_quit_station 60
e2e_terminal_restored || e2e_fail "the terminal's settings are not as they were"
e2e_pass "the station ends in order"
