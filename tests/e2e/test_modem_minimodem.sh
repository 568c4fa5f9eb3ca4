#!/bin/bash
# kenbey-modem on the command line, and interoperation with minimodem both
# ways: our audio decodes in minimodem, minimodem's decodes in ours.
set -u

modem="${KENBEY_MODEM:-}"
if [ -z "$modem" ]; then
  if [ -n "${KENBEY_BINARY_DIR:-}" ]; then modem="$KENBEY_BINARY_DIR/kenbey-modem"
  elif [ -n "${KENBEY:-}" ]; then modem="$(dirname "$KENBEY")/kenbey-modem"
  else modem="$(dirname "$0")/../../build/kenbey-modem"; fi
fi
if [ ! -x "$modem" ]; then
  echo "FAIL: kenbey-modem not found at $modem"
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
check() {  # name, expected, actual
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $1"
    echo "  expected: $(printf '%q' "$2")"
    echo "  got:      $(printf '%q' "$3")"
  fi
}
status() {  # name, expected status, command...
  local name="$1" want="$2"
  shift 2
  "$@" >"$work/out" 2>"$work/err" </dev/null
  check "$name (status)" "$want" "$?"
  if [ "$want" != 0 ] && ! grep -q "kenbey-modem" "$work/err"; then
    failed=$((failed + 1))
    echo "FAIL: $name: no message on standard error"
  fi
}

# --- the command line on its own ---------------------------------------------
text='CQ CQ DE JA1ABC 599 73
RYRY THE QUICK BROWN FOX 0123456789 -?:(),./'
for rate in 8000 11025 16000 22050 44100 48000 96000; do
  printf '%s\n' "$text" | "$modem" tx --rate "$rate" -o "$work/a$rate.wav"
  check "round trip at $rate Hz" "$text" "$("$modem" rx "$work/a$rate.wav")"
done
check "round trip through a pipe, reversed, 850 Hz shift" "$text" \
  "$(printf '%s\n' "$text" | "$modem" tx --reverse --mark 1275 --shift 850 | "$modem" rx --reverse --mark 1275 --shift 850 -)"
tail -c +45 "$work/a8000.wav" > "$work/a8000.raw"
check "raw input" "$text" "$("$modem" rx --raw --rate 8000 "$work/a8000.raw")"
# A CR LF line end counts once; lower case goes out as capitals.
check "CR LF and lower case" "$(printf 'AB\nCD')" "$(printf 'ab\r\ncd\n' | "$modem" tx | "$modem" rx -)"
# A sender at another bit rate prints nothing at 45.45 baud, and says so;
# --baud auto decodes it.
check "50 baud at 45.45" "" "$(printf '%s\n' "$text" | "$modem" tx --baud 50 | "$modem" rx - 2>"$work/err")"
check "50 baud said" "1" "$(grep -c '50.00 baud' "$work/err")"
check "50 baud, auto" "$text" "$(printf '%s\n' "$text" | "$modem" tx --baud 50 | "$modem" rx --baud auto - 2>/dev/null)"
# Text that opens with figures goes out after FIGS: a receiver starts in letters.
check "opening figures" "599 14" "$(printf '599 14\n' | "$modem" tx | "$modem" rx -)"
check "mark off tune by 40 Hz" "$text" \
  "$(printf '%s\n' "$text" | "$modem" tx --mark 2165 | "$modem" rx -)"

status "no command" 2 "$modem"
status "unknown command" 2 "$modem" send
status "unknown option" 2 "$modem" rx --fast "$work/a8000.wav"
status "bad sample rate" 2 "$modem" tx --rate 4000 -o "$work/x.wav"
status "bad baud" 2 "$modem" tx --baud fast -o "$work/x.wav"
status "raw without a rate" 2 "$modem" rx --raw "$work/a8000.raw"
status "rx without input" 2 "$modem" rx
status "missing input" 1 "$modem" rx "$work/none.wav"
printf 'not audio at all' > "$work/junk.wav"
status "not a WAV file" 1 "$modem" rx "$work/junk.wav"
status "unwritable output" 1 "$modem" tx -o "$work/no/such/dir/x.wav"
status "raw samples without --raw" 1 "$modem" rx "$work/a8000.raw"
check "raw samples without --raw: what to give" "1" "$(grep -c -- '--raw --rate HZ' "$work/err")"

# A header whose length a recorder never wrote back (a third of the samples):
# they are read on to the end, and standard error says so.  A chunk after
# samples of the stated length is no audio.
cp "$work/a8000.wav" "$work/short.wav"
printf '\x01\x10\x00\x00' | dd of="$work/short.wav" bs=1 seek=40 conv=notrunc status=none
check "a header short of its samples" "$text" "$("$modem" rx "$work/short.wav" 2>"$work/err")"
check "a header short of its samples: said" "1" "$(grep -c 'past the length in its header' "$work/err")"
head -c 40000 "$work/a8000.wav" >"$work/cut.wav"
"$modem" rx "$work/cut.wav" >/dev/null 2>"$work/err"
check "a file cut short of its header's length: said" "1" "$(grep -c 'short of the length in its header' "$work/err")"
{ cat "$work/a8000.wav"; printf 'LIST\x0c\x00\x00\x00INFOISFT~~~~'; } >"$work/list.wav"
check "a chunk after the samples" "$text" "$("$modem" rx "$work/list.wav" 2>"$work/err")"
check "a chunk after the samples: nothing said" "" "$(cat "$work/err")"

# --- minimodem -----------------------------------------------------------------
if ! command -v minimodem >/dev/null 2>&1; then
  echo "SKIP: minimodem is not installed (apt-get install minimodem): interoperation not tested"
  echo "$passed passed, $failed failed"
  [ "$failed" == 0 ] || exit 1
  exit 77   # skipped in part: ctest says so
fi

# Characters that both sides' figures cases agree on.
line='CQ CQ DE JA1ABC 599 73 RYRY THE QUICK BROWN FOX 0123456789 -?:(),./'
for rate in 8000 48000; do
  printf '%s' "$line" | "$modem" tx --rate "$rate" -o "$work/ours$rate.wav"
  check "kenbey-modem tx -> minimodem rx at $rate Hz" "$line" \
    "$(minimodem --rx rtty -M 2125 -S 2295 -q -f "$work/ours$rate.wav" | tr -d '\r\n')"
  printf '%s' "$line" | minimodem --tx rtty -R "$rate" -M 2125 -S 2295 -f "$work/theirs$rate.wav"
  # minimodem's sender counts on a space returning to letters.
  check "minimodem tx -> kenbey-modem rx --usos at $rate Hz" "$line" \
    "$("$modem" rx --usos "$work/theirs$rate.wav")"
done
# minimodem ends a line with a line feed alone: it is a line end.
printf 'AB\nCD\n' | minimodem --tx rtty -R 8000 -M 2125 -S 2295 -f "$work/lf.wav"
check "minimodem's line feed alone" "$(printf 'AB\nCD')" "$("$modem" rx "$work/lf.wav")"
# Its default tones: mark 1585 Hz above space 1415 Hz.
printf '%s' "$line" | minimodem --tx rtty -R 8000 -f "$work/default_tones.wav"
check "minimodem's default tones with --mark 1415 --reverse" "$line" \
  "$("$modem" rx --usos --mark 1415 --reverse "$work/default_tones.wav")"
# Through noise (sox adds it) at a high signal-to-noise ratio.
if command -v sox >/dev/null 2>&1; then
  # The sample formats sox writes, a stereo file with the radio on either
  # side, and the encodings refused with a message.
  for format in "-b 8" "-b 24" "-b 32" "-e floating-point -b 32" "-e floating-point -b 64" \
    "-c 2" "-c 2 remix 1 0" "-c 2 remix 0 1" "-r 16000" "-r 96000"; do
    read -r -a args <<<"$format"
    out=(); fx=()
    for a in "${args[@]}"; do if [[ $a == remix || ${#fx[@]} -gt 0 ]]; then fx+=("$a"); else out+=("$a"); fi; done
    sox -V1 "$work/theirs8000.wav" "${out[@]}" "$work/format.wav" "${fx[@]}"
    check "minimodem tx as sox $format" "$line" "$("$modem" rx --usos "$work/format.wav")"
  done
  for encoding in a-law u-law ima-adpcm; do
    sox -V1 "$work/theirs8000.wav" -e "$encoding" "$work/refused.wav"
    status "a $encoding WAV refused" 1 "$modem" rx "$work/refused.wav"
  done
  # Levels from -70 dBFS to clipped, and a DC offset.
  for level in "norm -70" "norm -40" "gain 30" "vol 0.5 dcshift 0.45"; do
    read -r -a fx <<<"$level"
    sox -V1 "$work/theirs8000.wav" -e floating-point -b 32 "$work/level.wav" "${fx[@]}"
    check "minimodem tx at $level" "$line" "$("$modem" rx --usos "$work/level.wav")"
  done
  printf '%s' "$line" | minimodem --tx rtty -R 8000 -M 2125 -S 2295 -f "$work/clean.wav"
  sox -q "$work/clean.wav" -p synth whitenoise vol 0.05 | sox -q -m "$work/clean.wav" - "$work/noisy.wav"
  check "minimodem tx + noise -> kenbey-modem rx --usos" "$line" "$("$modem" rx --usos "$work/noisy.wav")"
  printf '%s' "$line" | "$modem" tx --rate 8000 -o "$work/clean2.wav"
  sox -q "$work/clean2.wav" -p synth whitenoise vol 0.05 | sox -q -m "$work/clean2.wav" - "$work/noisy2.wav"
  check "kenbey-modem tx + noise -> minimodem rx" "$line" \
    "$(minimodem --rx rtty -M 2125 -S 2295 -q -f "$work/noisy2.wav" | tr -d '\r\n')"
fi

echo "$passed passed, $failed failed"
[ "$failed" == 0 ]
