#!/usr/bin/env bash
# The host settings come from the very file the station reads, found by the
# same case-blind name: a KENBEY.CFG with a wrong port= is refused before the
# screen, and a named pipe called kenbey.cfg is passed over with a message
# instead of holding the start-up.
. "$(dirname "$0")/lib.sh"

dir=$(e2e_station_dir)
printf 'port=bogus\r\n' >"$dir/KENBEY.CFG"
e2e_start_in "$dir" bash -c '"$0" --no-sound QA1AAA 2>"$1"' "$KENBEY" "$E2E_WORK/refusal"
status=$(e2e_wait_exit 30)
[[ $status == 2 ]] || e2e_fail "port=bogus in KENBEY.CFG gave status $status, not 2"
grep -q "KENBEY.CFG: port=bogus" "$E2E_WORK/refusal" ||
  e2e_fail "the refusal does not name the file and the setting: '$(cat "$E2E_WORK/refusal")'"
e2e_pass "port=bogus in KENBEY.CFG is refused with status 2"

dir=$(e2e_station_dir)
cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$dir/"
mkfifo "$dir/kenbey.cfg"
e2e_tmux kill-session -t e2e
rm -f "$E2E_WORK/status"
e2e_start_in "$dir" bash -c '"$0" --no-sound QA1AAA 2>"$1"' "$KENBEY" "$E2E_WORK/passed-over"
e2e_wait_for "== my call QA1AAA ==" 30
e2e_wait_for "kenbey.cfg: not a regular file, passed over" 10
grep -q "kenbey.cfg: not a regular file, passed over" "$E2E_WORK/passed-over" ||
  e2e_fail "standard error does not say that the pipe was passed over"
e2e_pass "a named pipe as kenbey.cfg: start-up goes on, with a message"
e2e_wait_for "select no :" 30
e2e_type x
e2e_keys Enter
status=$(e2e_wait_exit 30)
[[ $status == 0 ]] || e2e_fail "the run with the pipe ended with status $status"

# The settings' words in any case, as their keys are.
dir=$(e2e_station_dir)
cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$dir/"
printf 'PORT=AFSK\r\naudio_in=rx.raw\r\naudio_out=tx.raw\r\nclock=UTC\r\nusos=ON\r\nreverse=ON\r\nAFC=Off\r\nptt=NONE\r\n' \
  >"$dir/kenbey.cfg"
head -c 16000 /dev/zero >"$dir/rx.raw"
e2e_tmux kill-session -t e2e
rm -f "$E2E_WORK/status"
e2e_start_in "$dir" bash -c '"$0" --no-sound QA1AAA 2>"$1"' "$KENBEY" "$E2E_WORK/any-case"
e2e_wait_for "select no :" 30
e2e_type x
e2e_keys Enter
status=$(e2e_wait_exit 30)
[[ $status == 0 ]] || e2e_fail "upper-case values gave status $status: '$(cat "$E2E_WORK/any-case")'"
e2e_pass "clock=UTC, usos=ON, reverse=ON, AFC=Off, PORT=AFSK, ptt=NONE are taken"
