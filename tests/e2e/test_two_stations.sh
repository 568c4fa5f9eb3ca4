#!/usr/bin/env bash
# Two stations hold a contact over the network line, each in a terminal of
# its own: QA1AAA listens, QB2BBB connects.  QA1AAA calls CQ (Ctrl-A in
# transmit mode, then the end mark); QB2BBB sees the call, takes the call
# sign with Ctrl-A, answers with F1 and a typed report; QA1AAA sees the
# answer.  Each log holds both sides in time order between its banners.
. "$(dirname "$0")/lib.sh"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])') ||
  e2e_fail "no free port"
dir_a=$(e2e_station_dir)
dir_b=$(e2e_station_dir)
printf 'port=listen:127.0.0.1:%s\r\n' "$port" >"$dir_a/kenbey.cfg"
printf 'port=tcp:127.0.0.1:%s\r\n' "$port" >"$dir_b/kenbey.cfg"
# A short CQ call: the line carries six characters a second.
printf '%s\r\n' "TITLE" "the listening station" "c" "CQ DE QA1AAA K" "CQ END" >"$dir_a/a.rty"
printf '%s\r\n' "TITLE" "the calling station" >"$dir_b/b.rty"


# An operating cycle on the file proposed on the command line; back when
# receive mode has begun (codes before it are lost, as on the air).
start_station() {   # SESSION DIR CALL FILE
  e2e_session "$1"
  e2e_start_in "$2" "$KENBEY" --no-sound "$3" "$4" 0
}
enter_cycle() {   # SESSION DIR
  e2e_session "$1"
  e2e_wait_for "select no :" 30
  e2e_keys Enter
  e2e_wait_for "|ｰｰｰｰ1ｰｰｰｰ|" 30
  e2e_wait_until 30 "receive mode did not begin at $1" e2e_rx_banners_above "$2" 0
}

start_station e2e "$dir_a" QA1AAA a.rty
enter_cycle e2e "$dir_a"
start_station b "$dir_b" QB2BBB b.rty
e2e_wait_for "peer connected" 20
e2e_session e2e
e2e_wait_for "peer connected" 20
enter_cycle b "$dir_b"
e2e_pass "two stations connected, both in receive mode"

# QA1AAA calls CQ.
e2e_session e2e
banners=$(e2e_rx_banners "$dir_a")
e2e_type "^"
e2e_keys C-a
e2e_type "\\"
e2e_wait_for "CQ DE QA1AAA K"
e2e_session b
e2e_wait_for "CQ DE QA1AAA K" 30
e2e_wait_until 30 "the CQ call did not end" e2e_rx_banners_above "$dir_a" "$banners"
e2e_pass "the CQ call reached the other station"

# QB2BBB takes the call sign and answers.
e2e_session b
e2e_keys C-a
e2e_wait_for "IS THIS HIS CALL [ QA1AAA     ] ? "
e2e_keys Enter
e2e_wait_gone "IS THIS HIS CALL"
[[ $(e2e_screen | sed -n 25p) == "QA1AAA"* ]] || e2e_fail "QA1AAA is not on F1"
banners=$(e2e_rx_banners "$dir_b")
e2e_type "^"
e2e_keys F1
e2e_type "UR 599 599 K\\"
e2e_wait_for "QA1AAA UR 599 599 K\\\\\\"
e2e_session e2e
e2e_wait_for "QA1AAA UR 599 599 K" 30
e2e_wait_until 30 "the answer did not end" e2e_rx_banners_above "$dir_b" "$banners"
e2e_pass "the answer, F1 and a typed report, reached the calling station"

quit_station() {   # SESSION
  e2e_session "$1"
  e2e_quit_station
}
# The connecting station leaves first: the listening one says so on line 25
# and carries on.
quit_station b
e2e_session e2e
e2e_wait_for "peer gone" 20
quit_station e2e

# Each log: the banners, the own and the other side's text in time order:
# each text found on a later line than the one before it.
check_log() {   # DIR TEXT...
  local dir=$1 log at=0 text found
  shift
  log=$(cat "$(e2e_log_file "$dir")")
  for text in "$@"; do
    found=$(tail -n +$((at + 1)) <<<"$log" | grep -n -m1 -F -- "$text" | cut -d: -f1)
    [[ -n $found ]] || e2e_fail "the log in $dir lacks '$text' after line $at:"$'\n'"$log"
    at=$((at + found))
  done
}
check_log "$dir_a" "KENBEY START" "RX MODE" "TX MODE" "CQ DE QA1AAA K" "RX MODE" \
  "QA1AAA UR 599 599 K" "KENBEY STOP"
check_log "$dir_b" "KENBEY START" "RX MODE" "CQ DE QA1AAA K" "TX MODE" \
  'QA1AAA UR 599 599 K\\\' "RX MODE" "KENBEY STOP"
e2e_pass "both logs hold the call and the answer in order between their banners"
