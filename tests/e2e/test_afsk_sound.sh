#!/usr/bin/env bash
# The software terminal unit on a sound device, with the speaker on: a
# PulseAudio server of this test's own with a null sink as the sound card
# (skipped where none can start), the radio keyed over CAT through rigctld's
# dummy radio (ptt=cat:2:...).
# - --list-audio names the devices.
# - A transmission keys and unkeys the radio.
# - The sound server killed in the middle of a transmission: line 25 says
#   the output is lost, the radio is unkeyed, the end mark still ends the
#   transmission; the server back: line 25 says the output is back.
# - What the sound libraries write goes to kenbey.err, never on the screen;
#   the sanitized build ends with status 0 (their own leaks suppressed).
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/sound_server.sh"

command -v rigctld >/dev/null && command -v rigctl >/dev/null || {
  e2e_skip "rigctld and rigctl (libhamlib-utils) are not installed"
}
rigctld_pid=""
cleanup() {
  [[ -z $rigctld_pid ]] || kill "$rigctld_pid" 2>/dev/null
  sound_server_stop
  e2e_cleanup
}
trap cleanup EXIT
sound_server_start || {
  e2e_skip "no sound server could start here"
}

devices=$("$KENBEY" --list-audio) || e2e_fail "--list-audio failed: $devices"
grep -q "^[0-9]  *default " <<<"$devices" || e2e_fail "--list-audio: no default device in '$devices'"
e2e_pass "--list-audio lists the devices by number and name"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
rigctld -m 1 -P RIG -T 127.0.0.1 -t "$port" >/dev/null 2>&1 &
rigctld_pid=$!
radio_ptt() { rigctl -m 2 -r "127.0.0.1:$port" t 2>/dev/null; }
e2e_wait_until 10 "rigctld did not start" bash -c "rigctl -m 2 -r 127.0.0.1:$port t >/dev/null 2>&1"

dir=$(e2e_station_dir)
cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$dir/"
printf 'port=afsk\r\naudio_in=default\r\naudio_out=default\r\nptt=cat:2:127.0.0.1:%s\r\n' "$port" \
  >"$dir/kenbey.cfg"
e2e_start_in "$dir" "$KENBEY" QA2BBB general.rty 0
e2e_wait_for "select no :" 30
e2e_keys Enter
e2e_wait_receive_mode "$dir"

# Receive mode began N times (the log's receive banners).
receiving_again() { (($(tr -d '\r' <"$dir"/[0-9]*.log | grep -c "RX MODE") >= $1)); }
keyed() { [[ $(radio_ptt) == 1 ]]; }
unkeyed() { [[ $(radio_ptt) == 0 ]]; }

# A transmission as usual: keyed while it lasts, unkeyed after.
e2e_type "^"
e2e_wait_until 10 "the radio was not keyed" keyed
e2e_type "RYRY DE QA2BBB"
e2e_type "\\"
e2e_wait_until 30 "the transmission did not end" receiving_again 2
e2e_wait_until 10 "the radio stayed keyed after the end mark" unkeyed
e2e_pass "a transmission keys and unkeys the radio over CAT"

# The sound server goes away in the middle of a transmission.
e2e_type "^"
e2e_wait_until 10 "the radio was not keyed for the second transmission" keyed
e2e_type "RYRY RYRY RYRY DE QA2BBB"
sleep 1
killed_at=$(date +%s.%N)
sound_server_stop
e2e_wait_for "sound output lost" 10
# The radio must not stay keyed on silence; the watchdog's bound is 2 s
# after the tones' expected end, the wait here only keeps a fault from
# hanging the test.
e2e_wait_until 10 "the radio stayed keyed with the sound device gone" unkeyed
echo "the radio unkeyed $(python3 -c "import sys, time; print(round(time.time() - float(sys.argv[1]), 2))" "$killed_at") s after the server was killed"
e2e_type "\\"
e2e_wait_until 30 "the transmission did not end without sound" receiving_again 3
e2e_pass "sound server killed: line 25 says so, the radio is unkeyed, the station goes on"

sound_server_start || e2e_fail "the sound server did not start again"
e2e_wait_for "sound output back" 15
e2e_pass "the sound server back: the output is taken up again"

e2e_screen | grep -q "ALSA\|pa_linux\|rig_" && e2e_fail "library messages on the screen"
e2e_quit_station 60
unkeyed || e2e_fail "the radio is keyed after the end"
if [[ -f $dir/kenbey.err ]]; then
  echo "kenbey.err holds $(wc -l <"$dir/kenbey.err") lines of the libraries' messages"
fi
e2e_pass "no library messages on the screen; status 0 with sound"
