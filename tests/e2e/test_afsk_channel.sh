#!/usr/bin/env bash
# Two stations on port=afsk talk through a radio path: each one's transmitted
# audio goes through named pipes and afsk_channel.py, which adds noise and
# selective fading, to the other one's receiver.  QA1AAA calls CQ, QB2BBB
# answers; each copies the other exactly, with no false character where a
# transmission starts or ends (the logs hold the received text and nothing
# more), and the receiver prints nothing from the noise between them.
# kenbey-modem rx decodes what QB2BBB heard as QB2BBB did.
. "$(dirname "$0")/lib.sh"

dir_a=$(e2e_station_dir)
dir_b=$(e2e_station_dir)
for d in "$dir_a" "$dir_b"; do
  mkfifo "$d/rx.raw" "$d/tx.raw"
  printf 'port=afsk\r\naudio_in=rx.raw\r\naudio_out=tx.raw\r\naudio_rate=8000\r\nptt=none\r\n' >"$d/kenbey.cfg"
done
printf '%s\r\n' "TITLE" "the calling station" "c" "CQ CQ DE QA1AAA QA1AAA K" "CQ END" >"$dir_a/a.rty"
printf '%s\r\n' "TITLE" "the answering station" >"$dir_b/b.rty"

# The path: noise at about 6 dB SNR in 3000 Hz through the fades.
python3 "$KENBEY_SOURCE_DIR/tests/e2e/afsk_channel.py" 8000 12 \
  "$dir_a/tx.raw" "$dir_a/rx.raw" "$dir_b/tx.raw" "$dir_b/rx.raw" "$E2E_WORK/b_heard.raw" &
E2E_PEER_PID=$!


start_station() {   # SESSION DIR CALL FILE
  e2e_session "$1"
  e2e_start_in "$2" "$KENBEY" --no-sound "$3" "$4" 0
  e2e_wait_for "select no :" 30
  e2e_keys Enter
  e2e_wait_until 30 "receive mode did not begin at $1" e2e_rx_banners_above "$2" 0
}
start_station e2e "$dir_a" QA1AAA a.rty
start_station b "$dir_b" QB2BBB b.rty
e2e_pass "two stations on port=afsk, both in receive mode"

# Noise alone for a while: nothing prints.
sleep 4

e2e_session e2e
banners=$(e2e_rx_banners "$dir_a")
e2e_type "^"
e2e_keys C-a
e2e_type "\\"
e2e_wait_until 60 "the CQ call did not end" e2e_rx_banners_above "$dir_a" "$banners"
e2e_session b
e2e_wait_for "CQ CQ DE QA1AAA QA1AAA K" 30
e2e_pass "the CQ call came through the noise and the fading"

sleep 2
e2e_session b
banners=$(e2e_rx_banners "$dir_b")
e2e_type "^"
e2e_type "QA1AAA DE QB2BBB UR 579 579 K"
e2e_type "\\"
e2e_wait_until 60 "the answer did not end" e2e_rx_banners_above "$dir_b" "$banners"
e2e_session e2e
e2e_wait_for "QA1AAA DE QB2BBB UR 579 579 K" 30
e2e_pass "the answer came back"
sleep 2

e2e_session b
e2e_quit_station
e2e_session e2e
e2e_quit_station

# What each log holds in its receive sections: the other's text, nothing
# before it and nothing after it (line ends and blanks aside).
received() {   # DIR: the text between the receive banners and what follows them
  awk '/ RX MODE /{rx=1; next} / TX MODE |KENBEY STOP/{rx=0; next} rx' "$(e2e_log_file "$1")" |
    tr -d '\r\n' | sed 's/^ *//; s/ *$//'
}
got_b=$(received "$dir_b")
got_a=$(received "$dir_a")
[[ $got_b == "CQ CQ DE QA1AAA QA1AAA K" ]] ||
  e2e_fail "QB2BBB's log received '$got_b'"$'\n'"$(cat "$(e2e_log_file "$dir_b")")"
[[ $got_a == "QA1AAA DE QB2BBB UR 579 579 K" ]] ||
  e2e_fail "QA1AAA's log received '$got_a'"$'\n'"$(cat "$(e2e_log_file "$dir_a")")"
e2e_pass "each log received the other's text exactly, nothing at its start or end"

: "${KENBEY_BINARY_DIR:=$(dirname "$KENBEY")}"
decoded=$("$KENBEY_BINARY_DIR/kenbey-modem" rx --raw --rate 8000 "$E2E_WORK/b_heard.raw" | tr -d '\n') ||
  e2e_fail "kenbey-modem rx could not read what QB2BBB heard"
[[ $decoded == "$got_b" ]] || e2e_fail "kenbey-modem rx decoded '$decoded' where QB2BBB received '$got_b'"
e2e_pass "kenbey-modem rx decodes what QB2BBB heard as QB2BBB did"
