#!/usr/bin/env bash
# A terminal smaller than 80 x 25 gets a message while the station goes on;
# at 80 x 25 again the screen comes back.
. "$(dirname "$0")/lib.sh"

dir=$(e2e_station_dir)
cp "$KENBEY_SOURCE_DIR"/samples/* "$dir/"
e2e_start_in "$dir" "$KENBEY" --no-sound QA1AAA general.rty 0
e2e_wait_for "select no :" 30

e2e_tmux resize-window -t e2e -x 60 -y 20
e2e_wait_for "KENBEY needs a terminal of at least 80 x 25."
e2e_wait_for "This one is 60 x 20."
# The station goes on meanwhile: the proposed file is taken, the cycle starts.
e2e_keys Enter
sleep 1
e2e_tmux resize-window -t e2e -x 80 -y 25
e2e_wait_for "|ｰｰｰｰ1ｰｰｰｰ|"
e2e_wait_gone "KENBEY needs a terminal"
e2e_pass "too small, then large enough again"

e2e_quit_station
e2e_pass "normal end after resizing"
