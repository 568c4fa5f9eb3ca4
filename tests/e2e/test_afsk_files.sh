#!/usr/bin/env bash
# The software terminal unit on audio files: a recording made by
# kenbey-modem tx comes in through a named pipe (as an SDR program would
# feed it) and shows in the traffic window with the tuning aid on line 25;
# a transmission goes out to a WAV file that kenbey-modem rx decodes.
# Without a sound device and without files the afsk line is refused before
# the title screen.
. "$(dirname "$0")/lib.sh"

: "${KENBEY_BINARY_DIR:=$(dirname "$KENBEY")}"
modem=$KENBEY_BINARY_DIR/kenbey-modem
[[ -x $modem ]] || e2e_fail "kenbey-modem is not built in $KENBEY_BINARY_DIR"

dir=$(e2e_station_dir)
cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$dir/"
mkfifo "$dir/rx.wav"
printf 'port=afsk\r\naudio_in=rx.wav\r\naudio_out=tx.wav\r\naudio_rate=8000\r\nptt=none\r\n' \
  >"$dir/kenbey.cfg"
printf 'CQ CQ DE QA1AAA QA1AAA K\n' | "$modem" tx --rate 8000 -o "$E2E_WORK/cq.wav" ||
  e2e_fail "kenbey-modem tx failed"

e2e_start_in "$dir" "$KENBEY" --no-sound QA2BBB general.rty 0
e2e_wait_for "select no :" 30
e2e_keys Enter
e2e_wait_receive_mode "$dir"

# The writer is held to the sample rate: this takes as long as the recording.
cat "$E2E_WORK/cq.wav" >"$dir/rx.wav" &
writer=$!
trap 'kill "$writer" 2>/dev/null; e2e_cleanup' EXIT
e2e_wait_for "CQ CQ DE QA1AAA QA1AAA K" 30
e2e_pass "received audio decoded into the traffic window"
e2e_screen | tail -n 1 | grep -q "Q[ 0-9][0-9]\(●\|◉\|○\)" ||
  e2e_fail "no tuning aid on line 25: '$(e2e_screen | tail -n 1)'"
e2e_pass "the tuning aid shows while receiving"
wait "$writer"

# The next writer starts a new stream, straight from kenbey-modem tx; after
# it, digital silence closes the squelch.
printf 'QST QST DE QA3CCC\n' | timeout 60 "$modem" tx --rate 8000 >"$dir/rx.wav" ||
  e2e_fail "the second writer could not write its WAV into the pipe"
e2e_wait_for "QST QST DE QA3CCC" 30
e2e_screen | tail -n 1 | grep -q "audio input ended" && e2e_fail "a writer's end was taken for the input's"
e2e_pass "a second writer's WAV is received as the first was"

# Raw samples from a third writer: a signal, then digital silence, in which
# the squelch closes and Q falls instead of standing where the signal left it.
{
  printf 'QRZ QRZ DE QA4DDD\n' | "$modem" tx --rate 8000 | tail -c +45
  head -c 96000 /dev/zero
} >"$dir/rx.wav" &
writer=$!
e2e_wait_for "QRZ QRZ DE QA4DDD" 30
closed() { e2e_screen | tail -n 1 | grep -q "Q [0-9]○"; }
for _ in $(seq 50); do closed && break; sleep 0.1; done
closed || e2e_fail "the squelch stayed open in digital silence: '$(e2e_screen | tail -n 1)'"
wait "$writer"
e2e_pass "digital silence after a signal closes the squelch and Q falls"

# A transmission: ^, the text, the end mark; back in receive mode once the
# end mark has gone out (the second separator).
e2e_type "^"
e2e_type "RYRY DE QA2BBB"
e2e_type "\\"
separators() { e2e_screen | grep -c -x -- "$(printf -- '-%.0s' $(seq 80))"; }
for _ in $(seq 300); do (($(separators) >= 2)) && break; sleep 0.1; done
(($(separators) >= 2)) || e2e_fail "the transmission did not end"

e2e_quit_station 60
text=$("$modem" rx "$dir/tx.wav") || e2e_fail "kenbey-modem rx could not read tx.wav"
grep -q "RYRY DE QA2BBB" <<<"$text" || e2e_fail "tx.wav decoded as '$text'"
e2e_pass "the transmission went out as audio that decodes"

# No sound device here and no files: refused before the title screen.
if [[ -e /dev/snd ]]; then
  e2e_skip "this machine has sound devices; the refusal is not checked"
fi
bare=$(e2e_station_dir)
e2e_tmux kill-session -t e2e
# Standard error into a file, the terminal kept for standard input and output.
e2e_start_in "$bare" bash -c '"$0" --no-sound --port=afsk QA1AAA 2>"$1"' "$KENBEY" "$E2E_WORK/refusal"
status=$(e2e_wait_exit 30)
[[ $status == 2 ]] || e2e_fail "--port=afsk without a sound device gave status $status, not 2"
refusal=$(cat "$E2E_WORK/refusal")
grep -q "no sound input" <<<"$refusal" || e2e_fail "the refusal does not say why: '$refusal'"
grep -q "audio_in=" <<<"$refusal" || e2e_fail "the refusal does not say what to set: '$refusal'"
e2e_screen | grep -q "== my call" && e2e_fail "the title screen came before the refusal"
e2e_pass "--port=afsk without a sound device or files: refused with status 2"
