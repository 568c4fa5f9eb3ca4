#!/usr/bin/env bash
# The speaker's sound stream is open only while it is in use: a PulseAudio
# server of this test's own with a null sink as the sound card (skipped
# where none can start) shows the program's stream while a Morse prompt
# sounds and for a few seconds after, and none while the station waits.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/sound_server.sh"

trap 'sound_server_stop; e2e_cleanup' EXIT
sound_server_start || {
  echo "SKIP: no sound server could start here"
  exit 0
}
streams() { pactl list short sink-inputs 2>/dev/null | wc -l; }
no_stream() { (($(streams) == 0)); }
a_stream() { (($(streams) > 0)); }

dir=$(e2e_station_dir)
cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$dir/"
# The title's Morse letters (KENBEY) open the stream.
e2e_start_in "$dir" "$KENBEY" QA1AAA general.rty
e2e_wait_until 20 "no sound stream while the title's Morse letters sound" a_stream
e2e_wait_for "select no :" 30
e2e_wait_until 10 "the sound stream stayed open on the selection screen" no_stream
e2e_pass "the title's Morse letters open the stream; it closes after them"

# Receive mode's Morse prompt opens it again.
e2e_keys Enter
e2e_wait_until 20 "no sound stream for receive mode's Morse prompt" a_stream
e2e_wait_receive_mode "$dir"
e2e_wait_until 10 "the sound stream stayed open in receive mode" no_stream
e2e_pass "a Morse prompt opens the stream again, which closes after it"
e2e_quit_station 60
