#!/usr/bin/env bash
# Every way a device can fail while the software terminal unit transmits,
# the radio keyed through rigctld's dummy radio (ptt=cat:2:...) and the
# tones on a PulseAudio server of this test's own (skipped where none can
# start).  Each time the radio must unkey within a bound, the end mark must
# still end the transmission, and the log must hold every character typed:
# - the server's sink unloaded (pactl unload-module), the server stopped
#   while the station opens its streams again (the station goes on), the
#   sink loaded again;
# - the server stopped (SIGSTOP, a hung server), and let go on;
# - rigctld stopped while the radio is keyed, across the transmission's end:
#   the radio ends unkeyed once rigctld runs again;
# - rigctld killed while the radio is keyed, and started again;
# - SIGTERM, SIGHUP and SIGINT while keyed: the radio unkeys at once, the
#   log ends with what was sent and the stop banner; SIGTERM with rigctld
#   stopped at that moment: the radio unkeys once rigctld runs again;
# - the speaker's Morse prompts while the server is stopped: the station
#   goes on.
# Also: --list-audio with the server stopped ends within a bound and says why.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/sound_server.sh"

command -v rigctld >/dev/null && command -v rigctl >/dev/null || {
  e2e_skip "rigctld and rigctl (libhamlib-utils) are not installed"
}
rigctld_pid=""
cleanup() {
  [[ -z $SOUND_SERVER_PID ]] || kill -CONT "$SOUND_SERVER_PID" 2>/dev/null
  [[ -z $rigctld_pid ]] || { kill -CONT "$rigctld_pid"; kill "$rigctld_pid"; } 2>/dev/null
  sound_server_stop
  e2e_cleanup
}
trap cleanup EXIT
sound_server_start || e2e_skip "no sound server could start here"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
rigctld_start() {
  rigctld -m 1 -P RIG -T 127.0.0.1 -t "$port" >/dev/null 2>&1 &
  rigctld_pid=$!
  e2e_wait_until 10 "rigctld did not start" unkeyed
}
radio_ptt() { timeout 2 rigctl -m 2 -r "127.0.0.1:$port" t 2>/dev/null; }
keyed() { [[ $(radio_ptt) == 1 ]]; }
unkeyed() { [[ $(radio_ptt) == 0 ]]; }
now() { date +%s.%N; }
seconds_since() { python3 -c "import sys, time; print('%.2f' % (time.time() - float(sys.argv[1])))" "$1"; }
within() { python3 -c "import sys; sys.exit(not float(sys.argv[1]) <= float(sys.argv[2]))" "$1" "$2"; }
rigctld_start

dir=$(e2e_station_dir)
cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$dir/"
printf 'port=afsk\r\naudio_in=default\r\naudio_out=default\r\nptt=cat:2:127.0.0.1:%s\r\n' "$port" >"$dir/kenbey.cfg"
log_text() { e2e_log_text "$dir"; }
receiving_again() { (($(e2e_rx_banners "$dir") >= $1)); }
start_station() {
  e2e_start_in "$dir" "$KENBEY" --no-sound QA2BBB general.rty 0
  e2e_wait_for "select no :" 30
  e2e_keys Enter
  e2e_wait_until 30 "receive mode did not begin" receiving_again "$1"
}

# One transmission with a fault at its middle: FAULT runs once the radio is
# keyed and the text is on its way; the radio must be unkeyed within BOUND
# seconds of it and line 25 must say NOTICE (the end mark is typed before
# it), the transmission must end and the log hold TEXT.
transmit_through() {
  local what=$1 fault=$2 bound=$3 notice=$4 text=$5 banners
  banners=$(e2e_rx_banners "$dir")
  e2e_type "^"
  e2e_wait_until 10 "$what: the radio was not keyed" keyed
  e2e_type "$text"
  e2e_type "\\"
  sleep 2
  local fault_at unkeyed_after="" told=""
  fault_at=$(now)
  $fault
  for _ in $(seq 150); do
    [[ -n $unkeyed_after ]] || ! unkeyed || unkeyed_after=$(seconds_since "$fault_at")
    [[ -n $told ]] || ! e2e_screen | grep -qF "$notice" || told=yes
    [[ -n $unkeyed_after && -n $told ]] && break
    sleep 0.1
  done
  [[ -n $told ]] || e2e_fail "$what: line 25 did not say '$notice'"
  [[ -n $unkeyed_after ]] || e2e_fail "$what: the radio stayed keyed"
  echo "$what: the radio unkeyed ${unkeyed_after} s after the fault"
  within "$unkeyed_after" "$bound" || e2e_fail "$what: the radio unkeyed ${unkeyed_after} s after the fault (bound $bound s)"
  e2e_wait_until 60 "$what: the transmission did not end" receiving_again $((banners + 1))
  log_text | grep -qF "$text" || e2e_fail "$what: the log does not hold the text '$text'"
}

# ---- the sound server's sink goes away, and comes back ------------------------
start_station 1
sink_module=$(pactl list short modules | awk '$2 == "module-null-sink" {print $1; exit}')
[[ -n $sink_module ]] || e2e_fail "no null sink module on the test's server"
unload_sink() { pactl unload-module "$sink_module"; }
transmit_through "sink unloaded" unload_sink 3 "sound output lost" "THE SINK GOES AWAY RYRYRYRY 0123456789 DE QA2BBB"
# With the streams gone the server stops: the station's tries to open them
# again must not wait for it.
kill -STOP "$SOUND_SERVER_PID"
clock_now() { e2e_screen | sed -n 1p | grep -oE '[0-9]{2}:[0-9]{2}:[0-9]{2}'; }
for _ in 1 2 3; do
  before=$(clock_now)
  sleep 2.5
  [[ $(clock_now) != "$before" ]] || e2e_fail "the station stood still while the stopped server was asked again (clock at $before)"
done
kill -CONT "$SOUND_SERVER_PID"
pactl load-module module-null-sink sink_name=kenbey_test >/dev/null || e2e_fail "the sink did not load again"
e2e_wait_for "sound output back" 15
e2e_pass "the sink unloaded mid-transmission: unkeyed, the transmission ends, the log is whole; the sink back: taken up"

# ---- the sound server stops answering, then goes on ------------------------------
stop_server() { kill -STOP "$SOUND_SERVER_PID"; }
transmit_through "server stopped" stop_server 4 "sound output lost" "THE SERVER STOPS RYRYRYRY 0123456789 DE QA2BBB"
kill -CONT "$SOUND_SERVER_PID"
e2e_wait_for "sound output back" 20
e2e_pass "the server stopped mid-transmission: unkeyed, the transmission ends, the log is whole; let go on: taken up"

# ---- rigctld stops while the radio is keyed, across the transmission's end ----------
banners=$(e2e_rx_banners "$dir")
text="RIGCTLD STOPS WHILE KEYED RYRYRYRY DE QA2BBB"
e2e_type "^"
e2e_wait_until 10 "rigctld stopped: the radio was not keyed" keyed
e2e_type "$text"
e2e_type "\\"
sleep 1
kill -STOP "$rigctld_pid"
e2e_wait_for "CAT lost" 15
e2e_wait_until 60 "rigctld stopped: the transmission did not end" receiving_again $((banners + 1))
kill -CONT "$rigctld_pid"
e2e_wait_until 15 "rigctld let go on: the radio stayed keyed" unkeyed
sleep 4
unkeyed || e2e_fail "rigctld let go on: the radio was keyed again"
log_text | grep -qF "$text" || e2e_fail "rigctld stopped: the log does not hold the text"
e2e_pass "rigctld stopped while keyed: the transmission ends, and the radio is unkeyed once rigctld runs again"

# ---- rigctld killed while the radio is keyed ----------------------------------------
banners=$(e2e_rx_banners "$dir")
text="RIGCTLD GOES AWAY RYRYRYRY DE QA2BBB"
e2e_type "^"
e2e_wait_until 10 "rigctld killed: the radio was not keyed" keyed
e2e_type "$text"
e2e_type "\\"
sleep 1
kill "$rigctld_pid"
wait "$rigctld_pid" 2>/dev/null
e2e_wait_for "CAT lost" 15
e2e_wait_until 60 "rigctld killed: the transmission did not end" receiving_again $((banners + 1))
rigctld_start
e2e_wait_for "CAT back" 15
sleep 2
unkeyed || e2e_fail "rigctld back: the radio was keyed"
log_text | grep -qF "$text" || e2e_fail "rigctld killed: the log does not hold the text"
e2e_pass "rigctld killed while keyed: the transmission ends; rigctld back: the radio answers, unkeyed"
e2e_quit_station 60
e2e_tmux kill-session -t e2e

# ---- stop signals while keyed -------------------------------------------------------
for signal in TERM HUP INT; do
  start_station $(($(e2e_rx_banners "$dir") + 1))
  e2e_type "^"
  e2e_wait_until 10 "SIG$signal: the radio was not keyed" keyed
  e2e_type "SIG$signal WHILE KEYED RYRYRYRY RYRYRYRY RYRYRYRY RYRYRYRY"
  sleep 3   # some 18 characters sent, the rest still queued
  signalled_at=$(now)
  e2e_end_by_signal "$signal"
  unkeyed || e2e_fail "SIG$signal: the radio is keyed after the program ended"
  echo "SIG$signal: ended and unkeyed $(seconds_since "$signalled_at") s after the signal"
  e2e_log_ends_sent "$dir" "SIG$signal WH"
  e2e_tmux kill-session -t e2e
done
e2e_pass "SIGTERM, SIGHUP and SIGINT while keyed: unkeyed, the log ends with what was sent and the stop banner"

# ---- SIGTERM while keyed with rigctld stopped ------------------------------------------
# Nothing reaches the radio while rigctld is stopped; the station's end
# leaves the unkey command for it, and rigctld unkeys once it runs again.
start_station $(($(e2e_rx_banners "$dir") + 1))
e2e_type "^"
e2e_wait_until 10 "rigctld stopped at the end: the radio was not keyed" keyed
e2e_type "RYRYRYRY RYRYRYRY RYRYRYRY RYRYRYRY RYRYRYRY"
sleep 2
kill -STOP "$rigctld_pid"
sleep 1
e2e_end_by_signal TERM
kill -CONT "$rigctld_pid"
e2e_wait_until 5 "the radio stayed keyed once rigctld ran again after the station's end" unkeyed
e2e_tmux kill-session -t e2e
e2e_pass "SIGTERM while keyed with rigctld stopped: unkeyed once rigctld runs again"

# ---- the speaker's prompts with the server stopped ---------------------------------
# The Morse prompts open the speaker's stream on the same server: a stopped
# one must not hold the station's thread when a prompt begins or ends.
e2e_start_in "$dir" "$KENBEY" QA2BBB general.rty 5
e2e_wait_for "select no :" 30
e2e_keys Enter
banners=$(($(e2e_rx_banners "$dir") + 1))
e2e_wait_until 30 "receive mode did not begin" receiving_again "$banners"
sleep 4   # the start's prompt over, its stream still open
kill -STOP "$SOUND_SERVER_PID"
e2e_type "^"
e2e_type "RYRY"
e2e_type "\\"
for _ in 1 2 3 4; do
  before=$(clock_now)
  sleep 2.5
  [[ $(clock_now) != "$before" ]] || e2e_fail "the station stood still with the speaker's server stopped (clock at $before)"
done
e2e_wait_until 60 "the transmission did not end with the speaker's server stopped" receiving_again $((banners + 1))
unkeyed || e2e_fail "the radio is keyed with the sound server stopped"
kill -CONT "$SOUND_SERVER_PID"
e2e_quit_station 60
e2e_tmux kill-session -t e2e
e2e_pass "the speaker's prompts with the server stopped: the station goes on, the transmission ends unkeyed"

# ---- --list-audio with the server stopped ---------------------------------------------
kill -STOP "$SOUND_SERVER_PID"
started=$(now)
listing=$(timeout 30 "$KENBEY" --list-audio 2>&1)
status=$?
kill -CONT "$SOUND_SERVER_PID"
took=$(seconds_since "$started")
echo "--list-audio with the server stopped: status $status after ${took} s: $listing"
((status != 124)) || e2e_fail "--list-audio hung with the sound server stopped"
within "$took" 10 || e2e_fail "--list-audio took ${took} s with the sound server stopped"
grep -qi "did not answer" <<<"$listing" || e2e_fail "--list-audio did not say the server did not answer: '$listing'"
e2e_pass "--list-audio with the server stopped ends and says why"
