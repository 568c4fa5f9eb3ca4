#!/usr/bin/env bash
# A transmission over a serial line (a pseudo-terminal standing in for the
# terminal unit), as an operator makes it: ^ in receive mode, ryry, a blank,
# 599 and the end mark.  The far end receives the ITA2 codes back to back at
# the line's pace; the traffic window shows the text at once, the monitor
# strip as it is taken; the log holds the transmit banner and the text; the
# station listens again afterwards.  On the way, the title screen, the main
# frame and the memory menu are checked by their columns.
. "$(dirname "$0")/lib.sh"

dir=$(e2e_station_dir)
e2e_start_pty_peer
printf 'port=serial:%s\r\n' "$E2E_TTY" >"$dir/kenbey.cfg"
# Memory 1 longer than the menu shows, memory 2 cut at its "$".
memory1="THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 END"
cat >"$dir/tx.rty" <<EOF
; Messages for the test of transmit mode.
TITLE
transmit test
MES1
$memory1
MES
MES2
PRICE\$ONLY
MES
EOF

e2e_start_in "$dir" "$KENBEY" --no-sound qa1aaa tx.rty 0

# ---- the title screen -------------------------------------------------------
# Its picture stands from video column 9 on, each box character two columns
# wide: the box's sides at columns 9 and 65, the shadow's at 67.
e2e_wait_for "== my call QA1AAA ==" 30
title=$(e2e_screen_full)
checks=(2 9 "┌" 2 65 "┐" 3 9 "│" 3 65 "├" 3 67 "┐")
for row in $(seq 4 16); do checks+=("$row" 9 "│" "$row" 65 "│" "$row" 67 "│"); done
checks+=(17 9 "└" 17 11 "┬" 17 65 "┘" 17 67 "│" 18 11 "└" 18 67 "┘")
# Nothing left of the picture, nor right of its shadow.
for row in $(seq 2 18); do checks+=("$row" 0 "         " "$row" 69 "           "); done
checks+=(15 19 "== my call QA1AAA ==" 15 39 "        " 15 61 "    ")
e2e_expect_cells title "${checks[@]}"
# The credit line: full-width characters in columns 47 to 60 of that row.
credit=$(e2e_cells 15 47 14 <<<"$title")
[[ -n $credit && $credit != *" "* ]] || e2e_fail "no full-width credit in columns 47 to 60: '$credit'"
# The logo (video rows 4 to 10) lies within columns 13 to 62.
groups=()
for row in $(seq 4 10); do groups+=("$row" 13 50 "$row" 10 3 "$row" 63 2); done
mapfile -t logo < <(e2e_cells "${groups[@]}" <<<"$title")
for i in $(seq 0 3 18); do
  [[ ${logo[i]} == *"█"* ]] || e2e_fail "no logo on row $((4 + i / 3))"
  [[ ${logo[i + 1]}${logo[i + 2]} != *"█"* ]] ||
    e2e_fail "the logo leaves columns 13 to 62 on row $((4 + i / 3))"
done
e2e_pass "title screen: the box, its shadow, the logo and the call-sign line in their columns"

# ---- the selection screen and the main frame ----------------------------------
e2e_wait_for "select no :" 30
catalogue=$(e2e_screen_full)
e2e_expect_cells catalogue 0 0 "$(printf '%-80s' "[ KENBEY Ver1.42 ]  MESSAGE/FKY file read")"
e2e_keys Enter   # the proposed file
e2e_wait_for "|ｰｰｰｰ1ｰｰｰｰ|" 30
log_has() { grep -qsF -- "$1" "$(e2e_log_file "$dir")"; }
# Codes that come before receive mode has cleared its ring are lost: wait for
# the receive banner, written just before.
e2e_wait_until 30 "receive mode did not begin" log_has "RX MODE"
e2e_wait_for "ｰｰｰｰ7ｰｰｰｰ|ｰｰｰｰL"
# The header's clock may come a moment after the rest of the frame (a
# capture can fall between them): the frame is taken once it shows.
clock_shown() {
  frame=$(e2e_screen_full)
  [[ $(e2e_cells 0 50 19 <<<"$frame") =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}\ [0-9]{2}:[0-9]{2}:[0-9]{2}$ ]]
}
e2e_wait_until 10 "no clock in columns 50 to 68 of the header" clock_shown
# The header's 80 characters: the title, blanks up to the clock at columns
# 50 to 68, the credit ending in column 78, column 79 blank.
blanks() { printf "%$1s" ""; }
e2e_expect_cells frame 0 0 "[ KENBEY Ver1.42 ]" 0 18 "$(blanks 32)" 0 79 " "
[[ $(e2e_cells 0 78 <<<"$frame") != " " ]] || e2e_fail "the header's credit does not end in column 78"
# The ruler, the shift indicator (letters) in column 79.
checks=(22 0 "$(e2e_ruler)L")
for row in $(seq 1 21) 23; do checks+=("$row" 0 "$(blanks 80)"); done
e2e_expect_cells frame "${checks[@]}"
e2e_pass "main frame: the header's 80 columns, the ruler, an empty window and status line"

# ---- the transmission ---------------------------------------------------------
separator=$(printf -- '-%.0s' $(seq 80))
separators() { e2e_screen | grep -c -x -- "$separator"; }
separators_at_least() { (($(separators) >= $1)); }
e2e_sent_clear
e2e_type "^"
# The separator row is drawn once the transmitter has been on for half a
# second; the transmit label stands on the status line.
e2e_wait_until 20 "no separator after ^" separators_at_least 1
e2e_wait_for " [TXDATA]"
e2e_type "ryry 599"
e2e_wait_for "RYRY 599█"
# The window shows the text at once, while the line is still sending it
# (the codes take about 1.5 s) and the strip has not had all of it.
now=$(e2e_screen)
[[ $(e2e_sent_hex) != *0a150a15041b101818* ]] ||
  e2e_fail "the window showed the text only after it had been sent"
[[ $(sed -n 24p <<<"$now") != *"RYRY 599"* ]] ||
  e2e_fail "the monitor strip showed the text before it was taken"
# The strip shows each character as it is taken for sending.
strip_has_text() { [[ $(e2e_screen | sed -n 24p) == *"RYRY 599"* ]]; }
e2e_wait_until 20 "the monitor strip did not show RYRY 599" strip_has_text
e2e_type "\\"
e2e_wait_until 30 "the transmission did not end" separators_at_least 2
e2e_wait_until 20 "no receive banner after the transmission" e2e_rx_banners_above "$dir" 1
e2e_pass "typed text shown at once, in the strip as taken, and the transmission ended"

# The codes: the text back to back, the LTRS before R (or an idle fill that
# set the letters case), FIGS after the blank; the end mark's LTRS (and idle
# fills) after it.
hex=$(e2e_sent_hex)
[[ $hex =~ ^(1f)+0a150a15041b101818(1f)+$ ]] ||
  e2e_fail "the far end received $hex, not RYRY 599 (1f.. 0a 15 0a 15 04 1b 10 18 18 1f..)"
[[ $(python3 "$KENBEY_SOURCE_DIR/tests/e2e/ita2.py" decode "$E2E_FROM_STATION") == "RYRY 599" ]] ||
  e2e_fail "the far end reads something else than RYRY 599"
# At the line's pace: one code about every 165 ms.  Only loose bounds: the
# nine codes from the first R to the last 9 take 1.3 s on the line; not
# under 1.0 s, and not more than 6 s (they leave back to back).
span=$(python3 - "$E2E_FROM_TIMES" <<'EOF'
import sys
rows = [line.split() for line in open(sys.argv[1])]
codes = [code for _, code in rows]
first = codes.index("0a")
print("%.3f" % (float(rows[first + 8][0]) - float(rows[first][0])))
EOF
)
python3 -c "import sys; sys.exit(not 1.0 <= $span <= 6.0)" ||
  e2e_fail "the nine codes took $span s (the line needs about 1.3 s)"
e2e_pass "the far end received the ITA2 codes of RYRY 599 at the line's pace ($span s for nine codes)"

# Back in receive mode: no transmit label, and what the far end sends shows.
[[ $(e2e_screen | sed -n 24p) != *"[TXDATA]"* ]] || e2e_fail "the transmit label stayed"
python3 "$KENBEY_SOURCE_DIR/tests/e2e/ita2.py" encode "QSL
" >"$E2E_TO_STATION"
e2e_wait_for "QSL" 20
e2e_pass "back in receive mode"

# ---- the memory menu ------------------------------------------------------------
e2e_type "^"
e2e_wait_until 20 "no separator after the second ^" separators_at_least 3
before=$(e2e_screen_full)
e2e_type "|"
e2e_wait_for "SELECT MSG No"
menu=$(e2e_screen_full)
# The menu is drawn in green (messel); the window is white.
e2e_screen_escapes | sed -n 5,17p | grep -q $'\e\\[32m' || e2e_fail "the menu is not green"
# The box: video rows 4 to 16, columns 19 to 76 (console lines 5 to 17,
# columns 20 to 77), its sides' characters at columns 19 and 75.
checks=(4 19 "┌" 4 75 "┐")
for i in $(seq 0 9); do checks+=($((5 + i)) 19 "│ [$i] " $((5 + i)) 75 "│"); done
checks+=(15 19 "│  SELECT MSG No" 15 75 "│" 16 19 "└" 16 75 "┘")
# Memory texts from column 25: the first 50 characters, or up to a "$".
checks+=(6 25 "${memory1:0:50}" 7 25 "PRICE$(blanks 45)" 8 25 "$(blanks 50)")
# The window's text outside the box is untouched.
groups=()
for row in $(seq 4 16); do groups+=("$row" 0 19 "$row" 77 3); done
mapfile -t outside < <(e2e_cells "${groups[@]}" <<<"$before")
for i in $(seq 0 2 24); do
  checks+=($((4 + i / 2)) 0 "${outside[i]}" $((4 + i / 2)) 77 "${outside[i + 1]}")
done
e2e_expect_cells menu "${checks[@]}"
e2e_pass "memory menu: the box in its columns, the memories cut at 50 characters and at \$"

e2e_keys Escape   # no digit: nothing is sent, the menu goes
e2e_wait_gone "SELECT MSG No"
after=$(e2e_screen_full)
[[ $(sed -n 2,22p <<<"$after") == "$(sed -n 2,22p <<<"$before")" ]] ||
  e2e_fail "the window is not as before the menu: $(diff <(sed -n 2,22p <<<"$before") <(sed -n 2,22p <<<"$after"))"
# White and normal again where the menu was (it is drawn in green).
if e2e_screen_escapes | sed -n 2,22p | grep -q $'\e\\[32m'; then
  e2e_fail "the window is not white again after the menu"
fi
e2e_type "\\"
e2e_wait_until 30 "the second transmission did not end" separators_at_least 4
e2e_pass "the window restored after the menu"

# ---- ! behind another key while a long file waits for room --------------------------
# More than the transmit text holds (some half an hour of line time); the
# ! typed behind a letter a few seconds in ends it, the letter going with it,
# and the keys after it are sent.
python3 -c "print('\n'.join('RYRY DE QA1AAA %04d' % i for i in range(600)))" >"$dir/big.txt"
banners_before=$(e2e_rx_banners "$dir")
e2e_sent_clear
e2e_type "^"
e2e_wait_for " [TXDATA]"
e2e_keys C-f
e2e_wait_for "INPUT FILE NAME :"
e2e_type "big.txt"
e2e_keys Enter
e2e_wait_for "RYRY DE QA1AAA 0400"   # the transmit text is full
sleep 3
e2e_type "x!ok\\"
e2e_wait_until 60 "the file went on after x!" e2e_rx_banners_above "$dir" "$banners_before"
sent=$(python3 "$KENBEY_SOURCE_DIR/tests/e2e/ita2.py" decode "$E2E_FROM_STATION")
[[ $sent == RYRY* && $sent == *OK && $sent != *X* && ${#sent} -lt 400 ]] ||
  e2e_fail "the far end received ${#sent} characters, ending '${sent: -20}'"
e2e_pass "! behind a letter ended a long file at once (${#sent} characters sent); the keys after it went out"

# ---- the end --------------------------------------------------------------------
e2e_quit_station
log=$(cat "$(e2e_log_file "$dir")")
line_of() { grep -n -m1 -F -- "$1" <<<"$log" | cut -d: -f1; }
order="$(line_of "KENBEY START") $(line_of "TX MODE") $(line_of 'RYRY 599\\\')"
order+=" $(line_of "QSL") $(line_of "KENBEY STOP")"
[[ $(wc -w <<<"$order") == 5 ]] || e2e_fail "the log lacks lines: $order"
tr ' ' '\n' <<<"$order" | sort -n -C || e2e_fail "the log's order is wrong: $order"
# The receive banner between the transmission and the received text.
sed -n "$(line_of 'RYRY 599\\\'),$(line_of "QSL")p" <<<"$log" | grep -q "RX MODE" ||
  e2e_fail "no receive banner after the transmission in the log"
e2e_pass "the log holds the transmit banner, the text and the receive banner in order"
