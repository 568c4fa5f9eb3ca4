#!/usr/bin/env bash
# Text from a sender that counts on unshift on space (minimodem's): with
# usos=off the station keeps the case over a space, as a teleprinter does;
# with usos=on it reads as sent.  The audio reaches the station through the
# software terminal unit from a file.
. "$(dirname "$0")/lib.sh"

if ! command -v minimodem >/dev/null 2>&1; then
  e2e_skip "minimodem is not installed (apt-get install minimodem)"
fi
text="599 TU 73 DE QA1AAA 5NN 14 ZONE K"

receive_with() {  # usos setting, expected text
  local dir
  dir=$(e2e_station_dir)
  cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$dir/"
  # minimodem keys only about 45 ms of mark before its first character
  # (FIGS before "599"): that must copy too.
  printf '%s\n' "$text" | minimodem --tx rtty -R 8000 -M 2125 -S 2295 -f "$dir/rx.wav" ||
    e2e_fail "minimodem --tx failed"
  printf 'port=afsk\r\naudio_in=rx.wav\r\naudio_out=tx.wav\r\naudio_rate=8000\r\nptt=none\r\nusos=%s\r\n' \
    "$1" >"$dir/kenbey.cfg"
  e2e_start_in "$dir" "$KENBEY" --no-sound QA2BBB general.rty 0
  e2e_wait_for "select no :" 30
  e2e_keys Enter
  e2e_wait_receive_mode "$dir"
  e2e_wait_for "$2" 30 || e2e_fail "usos=$1: the traffic window does not show '$2'"
  e2e_quit_station 30
  e2e_tmux kill-session -t e2e
}

receive_with off "599 57 73 3 1-1AAA 5NN 14 +9,3 ("
e2e_pass "usos=off: a received space keeps the case"
receive_with on "$text"
e2e_pass "usos=on: minimodem's text reads as sent"
