#!/usr/bin/env bash
# The software terminal unit on a sound server's own sources and sinks,
# named as its mixers name them: a PulseAudio server of this test's own
# (skipped where none can start) with two null sinks, "radio" and "other".
# - --list-audio lists the server's sources and sinks by name.
# - audio_in=radio.monitor hears what is played to "radio" and nothing of
#   "other"; audio_out=other sends the transmission there (recorded from
#   other.monitor, it decodes).
# - The server gone and back: the source is found again by its name.
# - A name the server does not have is refused before the title screen,
#   with the names it has.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/sound_server.sh"

: "${KENBEY_BINARY_DIR:=$(dirname "$KENBEY")}"
modem=$KENBEY_BINARY_DIR/kenbey-modem
for tool in paplay parec pactl; do
  command -v $tool >/dev/null || e2e_skip "$tool (pulseaudio-utils) is not installed"
done
recorder=""
cleanup() {
  [[ -z $recorder ]] || kill "$recorder" 2>/dev/null
  sound_server_stop
  e2e_cleanup
}
trap cleanup EXIT
sound_server_start || e2e_skip "no sound server could start here"
add_sinks() {
  pactl load-module module-null-sink sink_name=radio >/dev/null &&
    pactl load-module module-null-sink sink_name=other >/dev/null || e2e_fail "no null sinks"
}
add_sinks

devices=$("$KENBEY" --list-audio 2>/dev/null) || e2e_fail "--list-audio failed: $devices"
grep -q "^ *radio.monitor " <<<"$devices" && grep -q "^ *other " <<<"$devices" ||
  e2e_fail "--list-audio does not list the server's devices: '$devices'"
e2e_pass "--list-audio lists the sound server's sources and sinks by name"

printf 'CQ CQ DE QA1AAA QA1AAA K\n' | "$modem" tx -o "$E2E_WORK/cq.wav" || e2e_fail "kenbey-modem tx failed"
printf 'RYRY DE QA3CCC K\n' | "$modem" tx -o "$E2E_WORK/wrong.wav" || e2e_fail "kenbey-modem tx failed"

dir=$(e2e_station_dir)
cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$dir/"
printf 'port=afsk\r\naudio_in=radio.monitor\r\naudio_out=other\r\nptt=none\r\n' >"$dir/kenbey.cfg"
e2e_start_in "$dir" "$KENBEY" --no-sound QA2BBB general.rty 0
e2e_wait_for "select no :" 30
e2e_keys Enter
e2e_wait_receive_mode "$dir"

paplay -d other "$E2E_WORK/wrong.wav" || e2e_fail "paplay to other failed"
paplay -d radio "$E2E_WORK/cq.wav" || e2e_fail "paplay to radio failed"
e2e_wait_for "CQ CQ DE QA1AAA QA1AAA K" 15
e2e_screen | grep -q "QA3CCC" && e2e_fail "what was played to 'other' was heard on radio.monitor"
e2e_pass "audio_in=radio.monitor hears the radio sink, not the other"

parec -d other.monitor --rate=48000 --channels=1 --format=s16le --file-format=wav "$E2E_WORK/sent.wav" &
recorder=$!
sleep 0.5
e2e_type "^"
e2e_type "RYRY DE QA2BBB"
e2e_type "\\"
receiving_again() { (($(tr -d '\r' <"$dir"/[0-9]*.log | grep -c "RX MODE") >= 2)); }
e2e_wait_until 30 "the transmission did not end" receiving_again
sleep 1
kill -INT "$recorder"
wait "$recorder" 2>/dev/null
recorder=""
text=$("$modem" rx "$E2E_WORK/sent.wav" 2>/dev/null) || e2e_fail "kenbey-modem rx could not read the recording"
grep -q "RYRY DE QA2BBB" <<<"$text" || e2e_fail "other.monitor's recording decoded as '$text'"
e2e_pass "audio_out=other sends the transmission to that sink"

# The server gone, then back with its sinks made anew: the names are looked
# up again and the streams taken up.
sound_server_stop
e2e_wait_for "sound input lost" 10
sound_server_start || e2e_fail "the sound server did not start again"
add_sinks
e2e_wait_for "sound input back: radio.monitor" 15
paplay -d radio "$E2E_WORK/cq.wav" || e2e_fail "paplay to radio failed"
e2e_wait_until 15 "nothing heard on radio.monitor after it came back" \
  bash -c "(( \$(tmux -L '$E2E_SOCKET' capture-pane -p -t e2e | grep -c 'CQ CQ DE QA1AAA QA1AAA K') >= 2 ))"
e2e_pass "the server gone and back: the source by its name is taken up again"
e2e_quit_station 60

bare=$(e2e_station_dir)
cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$bare/"
printf 'port=afsk\r\naudio_in=radio.monitr\r\naudio_out=other\r\nptt=none\r\n' >"$bare/kenbey.cfg"
e2e_tmux kill-session -t e2e
e2e_start_in "$bare" bash -c '"$0" --no-sound QA1AAA 2>"$1"' "$KENBEY" "$E2E_WORK/refusal"
status=$(e2e_wait_exit 30)
refusal=$(grep -v "^ALSA\|^Cannot\|^jack\|^Jack" "$E2E_WORK/refusal")
[[ $status == 2 ]] || e2e_fail "audio_in= a source not there gave status $status, not 2: '$refusal'"
grep -q "radio.monitr" <<<"$refusal" && grep -q "sources: .*radio.monitor" <<<"$refusal" ||
  e2e_fail "the refusal does not name the sources there are: '$refusal'"
e2e_pass "audio_in= a source the server does not have: refused, with the names it has"
