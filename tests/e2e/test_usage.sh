#!/usr/bin/env bash
# The command line without a terminal: the usage line, the host options and
# their errors, and the refusal to start the station without a terminal.
. "$(dirname "$0")/lib.sh"

dir=$(e2e_station_dir)
cd "$dir"

# No call sign: the usage line on standard output (a pipe here), status 1.
out=$("$KENBEY" --no-sound </dev/null)
status=$?
[[ $status == 1 ]] || e2e_fail "no call sign gave status $status, not 1"
[[ "$out" == $'\n USAGE : KENBEY CALL' ]] || e2e_fail "usage text was '$out'"
[[ -z "$(ls -A "$dir")" ]] || e2e_fail "the usage path left files: $(ls -A "$dir")"
e2e_pass "usage line and status 1 without a call sign"

# Host options are taken out before the positional arguments.
out=$("$KENBEY" --help) || e2e_fail "--help gave status $?"
grep -q -- "--port=LINE" <<<"$out" || e2e_fail "--help does not list --port"
grep -q "CALL" <<<"$out" || e2e_fail "--help does not show the call sign"
for text in "ESC in receive mode" "YYMMDD.log" "Alt-W" "usos=on" "clock=utc"; do
  grep -qF -- "$text" <<<"$out" || e2e_fail "--help does not say '$text'"
done
out=$("$KENBEY" QA1AAA --version) || e2e_fail "--version gave status $?"
[[ "$out" =~ ^kenbey\ [0-9]+\.[0-9]+ ]] || e2e_fail "--version printed '$out'"
version=$out
[[ "$("$KENBEY" -h)" == "$("$KENBEY" --help)" ]] || e2e_fail "-h is not --help"
[[ "$("$KENBEY" -V)" == "$("$KENBEY" --version)" ]] || e2e_fail "-V is not --version"
e2e_pass "--help and --version, and -h and -V as they"

modem=$KENBEY_BINARY_DIR/kenbey-modem
for option in --version -V; do
  out=$("$modem" $option) || e2e_fail "kenbey-modem $option gave status $?"
  [[ "$out" == "kenbey-modem ${version#kenbey }" ]] || e2e_fail "kenbey-modem $option printed '$out'"
done
e2e_pass "kenbey-modem --version and -V, the version of kenbey"

# Mistakes in host options: a message on standard error and status 2.
check_refusal() {
  local expected=$1
  shift
  local err
  err=$("$@" 2>&1 >/dev/null </dev/null)
  local status=$?
  [[ $status == 2 ]] || e2e_fail "'$*' gave status $status, not 2"
  grep -qF -- "$expected" <<<"$err" || e2e_fail "'$*' said '$err', not '$expected'"
}
check_refusal "unknown option '--frobnicate'" "$KENBEY" --frobnicate QA1AAA
check_refusal "unknown line 'carrier-pigeon'" "$KENBEY" --port=carrier-pigeon QA1AAA
check_refusal "needs the device" "$KENBEY" --port=serial: QA1AAA
check_refusal "needs a terminal" "$KENBEY" --port=afsk QA1AAA
check_refusal "needs a terminal" "$KENBEY" QA1AAA
check_refusal "Usage: kenbey [OPTION]... CALL" "$KENBEY" -H
check_refusal "no call sign begins with '-'" "$KENBEY" -v QA1AAA
[[ -z "$(ls -A "$dir")" ]] || e2e_fail "a refused call sign left files: $(ls -A "$dir")"
e2e_pass "host option errors, a call sign beginning with '-' and no terminal give status 2"

# "--" ends the host options.
out=$("$KENBEY" --no-sound -- </dev/null)
[[ $? == 1 && "$out" == *"USAGE : KENBEY CALL"* ]] || e2e_fail "'--' alone is not the end of options"
e2e_pass "-- ends the options"

# kenbey-modem rx --tune: the receiver's constants listed with their
# defaults, each mistake refused with status 2, and a value taken: a squelch
# that never opens prints nothing of a clean signal the default prints.
out=$("$modem" rx --tune help) || e2e_fail "--tune help gave status $?"
grep -qE '^  squelch\.open +4\.6 ' <<<"$out" || e2e_fail "--tune help does not list squelch.open at 4.6: $out"
grep -qE '^  rate\.forget +64 ' <<<"$out" || e2e_fail "--tune help does not list rate.forget at 64"
check_refusal "--tune squelch.opne=5: no such key" "$modem" rx --tune squelch.opne=5 x.wav
check_refusal "--tune squelch.open=five: the value is not a number" "$modem" rx --tune squelch.open=five x.wav
check_refusal "--tune squelch.open=0.5: the value is out of range" "$modem" rx --tune squelch.open=0.5 x.wav
check_refusal "--tune rate.forget=1.5: the value must be a whole number" "$modem" rx --tune rate.forget=1.5 x.wav
check_refusal "--tune squelch.open: needs key=value" "$modem" rx --tune squelch.open x.wav
check_refusal "--tune needs KEY=VALUE" "$modem" rx --tune
printf 'RYRYRY THE QUICK BROWN FOX\n' | "$modem" tx --rate 8000 -o "$dir/tune.wav" || e2e_fail "kenbey-modem tx failed"
[[ "$("$modem" rx "$dir/tune.wav")" == *"THE QUICK BROWN FOX"* ]] || e2e_fail "the default receiver missed the text"
[[ -z "$("$modem" rx --tune squelch.open=100 --tune squelch.close=99 "$dir/tune.wav")" ]] ||
  e2e_fail "--tune squelch.open=100 still printed"
rm -f "$dir/tune.wav"
e2e_pass "kenbey-modem rx --tune: help with the defaults, refusals with status 2, a value taken"
