#!/usr/bin/env bash
# Tuning with the mouse and with one key, as an operator does on a terminal
# of 80 x 30: a sender 90 Hz above the set mark, past what the AFC follows.
# - Alt-T puts the mark on the signal nearest the marks, and its text prints.
# - A left click on the waterfall (its scale row or its spectra) puts the
#   mark under the click; a click on the screen above it changes nothing.
# - The station goes on after a click whose press and release come apart,
#   after a wheel's turn and after a report cut short, with nothing typed
#   (it once waited inside the terminal library for the byte after a report
#   it had not asked for, or for the rest of one).
# - The mouse reports are turned off again when the station ends.
# The mouse is the terminal's, typed into the pane: ESC [ M and three bytes
# as tmux-256color's terminfo has it, and xterm's SGR reports (ESC [ < b ;
# x ; y M) under TERM=xterm-256color.
. "$(dirname "$0")/lib.sh"

: "${KENBEY_BINARY_DIR:=$(dirname "$KENBEY")}"
modem=$KENBEY_BINARY_DIR/kenbey-modem
[[ -x $modem ]] || e2e_fail "kenbey-modem is not built in $KENBEY_BINARY_DIR"

dir=$(e2e_station_dir)
cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$dir/"
for _ in $(seq 30); do echo "RYRYRYRY CQ CQ DE QA1AAA QA1AAA 599 73 K"; done |
  "$modem" tx --rate 8000 --mark 2215 -o "$dir/rx.wav" || e2e_fail "kenbey-modem tx failed"
printf 'port=afsk\r\naudio_in=rx.wav\r\naudio_out=tx.wav\r\naudio_rate=8000\r\nptt=none\r\n' >"$dir/kenbey.cfg"

e2e_start_in "$dir" "$KENBEY" --no-sound QA2BBB general.rty 0
e2e_wait_for "select no :" 30
e2e_keys Enter
e2e_wait_receive_mode "$dir"
e2e_tmux resize-window -t e2e -x 80 -y 30 2>/dev/null || e2e_tmux resize-pane -t e2e -x 80 -y 30

# A press of the left button at (row, column), counted from 0, and its release.
click() {
  local row=$1 column=$2
  e2e_tmux send-keys -t e2e -H 1b 5b 4d 20 "$(printf %x $((column + 33)))" "$(printf %x $((row + 33)))"
  e2e_tmux send-keys -t e2e -H 1b 5b 4d 23 "$(printf %x $((column + 33)))" "$(printf %x $((row + 33)))"
}
line25_shows() { e2e_screen | sed -n 25p | grep -qE "$1"; }
# The clock in row 1 moves on each second while the station runs.
clock_now() { e2e_screen | sed -n 1p | grep -oE '[0-9]{2}:[0-9]{2}:[0-9]{2}'; }
clock_past() { [[ $(clock_now) != "$1" ]]; }
station_goes_on() {
  local before
  before=$(clock_now)
  e2e_wait_until 5 "the station stood still $1 (the clock stayed at $before)" clock_past "$before"
}
e2e_wait_until 15 "line 25 does not show the signal 90 Hz up" line25_shows '\+(8[6-9]|9[0-4])▸'
e2e_mouse_reported || e2e_fail "the station has not asked the terminal for mouse reports"

e2e_keys M-t
e2e_wait_until 20 "Alt-T did not tune to the signal" line25_shows 'mark 22(1[2-8]) Hz'
e2e_wait_for "599 73 K" 15
e2e_pass "Alt-T tunes to the signal 90 Hz up in one turn, and its text prints"

# A click on the scale at 1500 Hz's column, then on the signal's spectrum
# (2215 Hz is in column 48), then one above the waterfall.
click 25 20
e2e_wait_for "mark 1513 Hz, space 1683 Hz" 20
station_goes_on "after a click"
screen=$(e2e_screen_full)
e2e_expect_cells screen 25 20 M 25 27 S
click 27 48
e2e_wait_for "mark 2213 Hz, space 2383 Hz" 20
click 10 30
sleep 1
e2e_screen | sed -n 25p | grep -q "mark 2213 Hz" || e2e_fail "a click above the waterfall changed something: '$(e2e_screen | sed -n 25p)'"
e2e_keys M-t
e2e_wait_until 20 "Alt-T after the click did not tune" line25_shows 'mark 22(1[2-8]) Hz|on the signal'
e2e_pass "a click on the waterfall puts the mark under it; above it, a click does nothing"

e2e_quit_station 60
e2e_terminal_restored || e2e_fail "the terminal's settings are not as they were"
e2e_mouse_reported && e2e_fail "the terminal still sends mouse reports after the end"
e2e_pass "the station ends in order with the mouse given back"

# xterm's SGR reports.
e2e_tmux kill-session -t e2e
e2e_start_in "$dir" env TERM=xterm-256color "$KENBEY" --no-sound QA2BBB general.rty 0
e2e_wait_for "select no :" 30
e2e_keys Enter
e2e_tmux resize-window -t e2e -x 80 -y 30 2>/dev/null || e2e_tmux resize-pane -t e2e -x 80 -y 30
e2e_wait_until 15 "no waterfall under TERM=xterm-256color" line25_shows '▸ Q'
e2e_type $'\e[<0;21;27M'
e2e_type $'\e[<0;21;27m'
# The mark under the click: the scale's M in the clicked column, and the
# retune's notice.
mark_under_click() { [[ $(e2e_screen_full | e2e_cells 25 20) == M ]]; }
e2e_wait_until 20 "the SGR click did not put the mark under it" mark_under_click
e2e_wait_for "mark 1513 Hz, space 1683 Hz" 20
station_goes_on "after an SGR click"
# A turn of the wheel over the traffic, and a right click: not tuning,
# and nothing held.
e2e_type $'\e[<64;30;10M'
station_goes_on "after a turn of the wheel"
e2e_type $'\e[<2;30;10M'
e2e_type $'\e[<2;30;10m'
station_goes_on "after a right click"
mark_under_click || e2e_fail "the wheel or a right click moved the mark"
# A report cut short (its end never comes): nothing is held, and the next
# click tunes.
e2e_type $'\e[<0;21'
station_goes_on "after a mouse report cut short"
e2e_type $'\e[<0;49;27M'
e2e_type $'\e[<0;49;27m'
e2e_wait_for "mark 2213 Hz, space 2383 Hz" 20
e2e_quit_station 60
e2e_mouse_reported && e2e_fail "the xterm's mouse reports are still on after the end"
e2e_pass "xterm's SGR mouse reports tune as well, and are turned off at the end"
