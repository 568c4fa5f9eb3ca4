#!/usr/bin/env bash
# The software terminal unit's front panel as an operator uses it: a signal
# 30 Hz above the set mark shows as +30 on line 25 and under its column in the
# waterfall below the screen (the terminal grown to 80 x 30); Alt keys (as
# tmux's M- keys and as ESC and a letter in one burst) retune it, each with a
# notice on line 25, and Alt-W writes the settings into kenbey.cfg keeping
# its other lines.  With clock=utc the header clock and the log's name are
# on UTC whatever the zone.
. "$(dirname "$0")/lib.sh"

: "${KENBEY_BINARY_DIR:=$(dirname "$KENBEY")}"
modem=$KENBEY_BINARY_DIR/kenbey-modem
[[ -x $modem ]] || e2e_fail "kenbey-modem is not built in $KENBEY_BINARY_DIR"

dir=$(e2e_station_dir)
cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$dir/"
for _ in $(seq 12); do echo "RYRYRYRY CQ CQ DE QA1AAA QA1AAA 599 73 K"; done |
  "$modem" tx --rate 8000 --mark 2155 -o "$dir/rx.wav" || e2e_fail "kenbey-modem tx failed"
printf '; the station under test\r\nport=afsk\r\naudio_in=rx.wav\r\naudio_out=tx.wav\r\naudio_rate=8000\r\nptt=none\r\nusos=off\r\nclock=utc\r\n' \
  >"$dir/kenbey.cfg"

# Nine hours ahead of UTC: the local clock would show another hour.
e2e_start_in "$dir" env TZ=JST-9 "$KENBEY" --no-sound QA2BBB general.rty 0
e2e_wait_for "select no :" 30
e2e_keys Enter
e2e_wait_receive_mode "$dir"
ls "$dir/$(date -u +%y%m%d).log" >/dev/null 2>&1 || ls "$dir/$(date -u -d '-1 min' +%y%m%d).log" \
  >/dev/null 2>&1 || e2e_fail "the log is not named for the UTC date: $(ls "$dir")"
# The header is drawn anew now and then (a blank moment is no fault): the
# hour is looked for over a few seconds.
header_on_utc() {
  header_hour=$(e2e_screen | head -n 1 | cut -c 51-63)
  utc_now=$(date -u '+%Y-%m-%d %H')
  utc_before=$(date -u -d '-1 min' '+%Y-%m-%d %H')
  [[ $header_hour == "$utc_now" || $header_hour == "$utc_before" ]]
}
e2e_wait_until 10 "the header clock is not on UTC" header_on_utc
e2e_pass "clock=utc: the header clock and the log's name are on UTC"

e2e_tmux resize-window -t e2e -x 80 -y 30 2>/dev/null || e2e_tmux resize-pane -t e2e -x 80 -y 30
offset_shown() { e2e_screen | sed -n 25p | grep -qE "$1"; }
e2e_wait_until() { local _; for _ in $(seq 150); do "$@" && return 0; sleep 0.1; done; return 1; }
e2e_wait_until offset_shown '\+(2[7-9]|3[0-3])▸ Q' ||
  e2e_fail "line 25 does not show the signal 30 Hz up: '$(e2e_screen | sed -n 25p)'"
e2e_pass "the tuning field shows the signal's offset from the set mark"

screen=$(e2e_screen_full)
e2e_expect_cells screen 25 45 M 25 51 S 25 0 1000 25 76 3000
signal_column() { e2e_screen_full | python3 "$KENBEY_SOURCE_DIR/tests/e2e/screen_cells.py" get 26 46 1; }
[[ $(signal_column) == "█" || $(signal_column) == "▓" ]] ||
  e2e_fail "no signal under 2155 Hz in the waterfall: '$(e2e_screen | sed -n 27p)'"
e2e_pass "the waterfall marks mark and space and shows the signal in its column"

# Mark up three times onto the signal.
for _ in 1 2 3; do e2e_keys M-u; done
e2e_wait_for "mark 2155 Hz, space 2325 Hz (shift 170)" 10
e2e_wait_until offset_shown ' +[-+][0-3]· Q' ||
  e2e_fail "after mark up the signal is not on tune: '$(e2e_screen | sed -n 25p)'"
screen=$(e2e_screen_full)
e2e_expect_cells screen 25 46 M 25 53 S
e2e_pass "Alt-U moves the mark 10 Hz up each time, and the field and the scale follow"

# ESC and a letter in one burst is Alt with the letter.
e2e_keys Escape r
e2e_wait_for "(shift 170, reversed)" 10
e2e_keys M-r
e2e_wait_for "mark 2155 Hz, space 2325 Hz (shift 170)" 10
e2e_keys M-o
e2e_wait_for "USOS on: back to letters after a received space" 10
e2e_keys M-s
e2e_wait_for "(shift 200)" 10
e2e_keys M-s M-s M-s
e2e_wait_for "mark 2155 Hz, space 2325 Hz (shift 170)" 10
e2e_keys M-h
e2e_wait_for "squelch 4 of 9" 10
e2e_keys M-a
e2e_wait_for "AFC off" 10
e2e_pass "reverse, USOS, shift, squelch and AFC turn with their notices"

# Alt with Shift or Caps Lock: the capital turns the same knob, and Alt with
# another letter is neither ESC nor a typed letter.
e2e_keys M-R
e2e_wait_for "(shift 170, reversed)" 10
e2e_keys M-R
e2e_wait_for "mark 2155 Hz, space 2325 Hz (shift 170)" 10
e2e_keys M-O
e2e_wait_for "USOS off" 10
e2e_keys Escape O
e2e_wait_for "USOS on: back to letters after a received space" 10
e2e_keys M-X M-q
sleep 1
e2e_screen | grep -qF "select no :" && e2e_fail "Alt-X or Alt-Q ended the operating cycle"
e2e_pass "Alt with a capital turns the knob of its letter, Alt-O included; Alt with another letter ends nothing"

e2e_keys M-w
e2e_wait_for "settings written to kenbey.cfg" 10
cfg=$(tr -d '\r' <"$dir/kenbey.cfg")
for line in "; the station under test" "audio_in=rx.wav" "mark=2155" "shift=170" "reverse=off" \
  "usos=on" "afc=off" "squelch=4" "clock=utc"; do
  grep -qxF -- "$line" <<<"$cfg" || e2e_fail "kenbey.cfg lacks '$line': $cfg"
done
e2e_pass "Alt-W writes the settings into kenbey.cfg and keeps its other lines"

# The station saw none of it: ESC then X still ends it.
e2e_quit_station 60
