#!/usr/bin/env bash
# Message files, the automatic CQ and the call-sign capture over a serial
# line (a pseudo-terminal standing in for the terminal unit): a message file
# chosen by its number; its slot (Ctrl-J) and memory 1 (from the menu) sent;
# Ctrl-B with the automatic-CQ block of kenbey.cfg sending the CQ text twice
# with a counted pause between; the other station's call sign taken from
# what it sent (Ctrl-A), put on F1, and sent with F1.  The far end decodes
# the codes as a teleprinter would.
. "$(dirname "$0")/lib.sh"

dir=$(e2e_station_dir)
e2e_start_pty_peer
ita2() { python3 "$KENBEY_SOURCE_DIR/tests/e2e/ita2.py" "$@"; }
# What the far end has received, as text; the line ends kept.
far_end_text() { ita2 decode "$E2E_FROM_STATION"; }
expect_far_end() {   # TEXT WHAT
  local got
  got=$(far_end_text; echo .)
  got=${got%.}
  [[ $got == "$1" ]] || e2e_fail "$2: the far end read '$got', not '$1'"
}

printf '%s\r\n' "port=serial:$E2E_TTY" autocq=0 repeat_line=1 repeat_cont=2 repeat_intv=1 ";" \
  >"$dir/kenbey.cfg"
cat >"$dir/qso.rty" <<'EOF'
; Messages for the test of message files.
TITLE
test of the messages
c
CQ DE QA1AAA K
CQ END
MES1
UR 599
MES
SLOT J
TNX QSO
EOF
# (A title beginning with C, M, F or S would open a section.)  A second
# file, proposed on the command line: the number must choose.
cp "$KENBEY_SOURCE_DIR/samples/general.rty" "$dir/"

e2e_start_in "$dir" "$KENBEY" --no-sound QA1AAA general.rty 0
e2e_wait_for "select no :" 30
screen=$(e2e_screen)
row=$(grep -F "QSO.RTY  test of the messages" <<<"$screen" | grep -o '\[ *[0-9]*\]' | tr -dc 0-9)
[[ -n $row ]] || e2e_fail "qso.rty is not listed with its title"
grep -qF "]*  GENERAL.RTY" <<<"$screen" || e2e_fail "the command-line file is not marked"
e2e_type "$row"
e2e_keys Enter
e2e_wait_for "|ｰｰｰｰ1ｰｰｰｰ|" 30
# Codes that come before receive mode has cleared its ring are lost: wait
# for the receive banner, written just before.
e2e_wait_until 30 "receive mode did not begin" e2e_rx_banners_above "$dir" 0
# general.rty would have put "599 599" on F2.
[[ $(e2e_screen | sed -n 25p) != *"599 59"* ]] || e2e_fail "the proposed file was loaded, not the chosen one"
e2e_pass "message file chosen by its number ($row)"

# ---- the slot and the memory ------------------------------------------------------
# Keys typed after ^ wait for transmit mode in the keyboard buffer.
e2e_sent_clear
banners=$(e2e_rx_banners "$dir")
e2e_type "^"
e2e_wait_for " [TXDATA]"
e2e_keys C-j
e2e_wait_for "TNX QSO"
e2e_type "|"
e2e_wait_for "SELECT MSG No"
menu=$(e2e_screen_full)
e2e_expect_cells menu 6 19 "│ [1] UR 599 " 5 19 "│ [0]  "
e2e_type "1"
e2e_wait_gone "SELECT MSG No"
e2e_wait_for "UR 599"
e2e_type "\\"
e2e_wait_until 30 "the transmission did not end" e2e_rx_banners_above "$dir" "$banners"
expect_far_end $'TNX QSO\nUR 599\n' "Ctrl-J and memory 1"
e2e_pass "Ctrl-J sent the file's slot text, the menu showed and sent memory 1"

# ---- the automatic CQ ------------------------------------------------------------
# repeat_cont=2: two transmissions, each the CQ text once (repeat_line=1)
# and a line break, with a pause of repeat_intv + 1 = 2 seconds between.
e2e_sent_clear
banners=$(e2e_rx_banners "$dir")
e2e_keys C-b
# The header's field, video columns 29 to 46, sampled until it is blank again.
header_field() { e2e_screen_full | head -n 1 | cut -c30-47; }
blank_field=$(printf '%18s' '')
shown=()
end=$((SECONDS + 60))
while ((SECONDS <= end)); do
  field=$(header_field)
  if [[ ${#shown[@]} -gt 0 || $field != "$blank_field" ]]; then
    if ((${#shown[@]} == 0)) || [[ $field != "${shown[-1]}" ]]; then shown+=("$field"); fi
    [[ $field == "$blank_field" ]] && break
  fi
  sleep 0.1
done
expected=("[AUTO CQ MODE  2 ]" "[AUTO MODE  2- 2 ]" "[AUTO MODE  2- 1 ]" "[AUTO CQ MODE  1 ]"
  "$blank_field")
[[ $(printf '%s|' "${shown[@]}") == "$(printf '%s|' "${expected[@]}")" ]] ||
  e2e_fail "the header's field (columns 29 to 46) showed: $(printf "'%s' " "${shown[@]}")"
e2e_wait_until 20 "the automatic CQ did not end" e2e_rx_banners_above "$dir" $((banners + 1))
expect_far_end $'CQ DE QA1AAA K\n\nCQ DE QA1AAA K\n\n' "Ctrl-B"
# The pause is the longest silence of the sequence, between the two copies:
# the transmitter off for two seconds (loose bounds only).
pause=$(python3 - "$E2E_FROM_TIMES" "$KENBEY_SOURCE_DIR/tests/e2e" <<'EOF'
import sys
sys.path.insert(0, sys.argv[2])
from ita2 import decode
rows = [line.split() for line in open(sys.argv[1])]
times = [float(t) for t, _ in rows]
codes = bytes(int(c, 16) for _, c in rows)
gap, at = max((times[i + 1] - times[i], i + 1) for i in range(len(times) - 1))
copy = "CQ DE QA1AAA K\n\n"
print("%.3f" % gap if decode(codes[:at]) == copy and decode(codes[at:]) == copy else "misplaced")
EOF
)
[[ $pause != misplaced ]] || e2e_fail "the longest silence is not between the two CQ calls"
python3 -c "import sys; sys.exit(not 1.5 <= $pause <= 10)" ||
  e2e_fail "the pause between the calls lasted $pause s (two seconds of pause and the ends of the transmissions around it expected)"
e2e_pass "Ctrl-B: the CQ text twice, a pause of $pause s between, the header counting down"

# ---- the call-sign capture ---------------------------------------------------------
ita2 encode $'CQ DE QB2BBB K\n' >"$E2E_TO_STATION"
e2e_wait_for "CQ DE QB2BBB K" 20
e2e_keys C-a
e2e_wait_for "IS THIS HIS CALL [ QB2BBB     ] ? "
question=$(e2e_screen_full)
e2e_expect_cells question 22 0 "IS THIS HIS CALL [ QB2BBB     ] ? "
e2e_keys Enter
e2e_wait_gone "IS THIS HIS CALL"
# F1's label, line 25 from column 0; the ruler back on line 23, whole: its
# digit 8 stands in the shift indicator's column until the next shift
# (fixtures/ruler_after_call_sign_capture.txt is such a screen).
after_capture=$(e2e_screen_full)
e2e_expect_cells after_capture 24 0 "QB2BBB" 22 0 "$(e2e_ruler)8"
# The far end's next text begins with a LTRS: the indicator shows it.
ita2 encode $'K\n' >"$E2E_TO_STATION"
indicator_shows_letters() { [[ $(e2e_screen | sed -n 23p) == *L ]]; }
e2e_wait_until 20 "the shift indicator did not come back after the capture" indicator_shows_letters
e2e_pass "Ctrl-A offered QB2BBB; Enter put it on F1; the ruler came back whole"

e2e_sent_clear
banners=$(e2e_rx_banners "$dir")
e2e_type "^"
e2e_wait_for " [TXDATA]"
e2e_keys F1
e2e_wait_for "QB2BBB █"
e2e_type "\\"
e2e_wait_until 30 "the transmission did not end" e2e_rx_banners_above "$dir" "$banners"
expect_far_end "QB2BBB " "F1"
e2e_pass "F1 in transmit mode sent QB2BBB and a blank"

e2e_quit_station
log=$(cat "$(e2e_log_file "$dir")")
for text in "TNX QSO" "UR 599" "CQ DE QA1AAA K" "CQ DE QB2BBB K" 'QB2BBB \\\' "KENBEY STOP"; do
  grep -qF -- "$text" <<<"$log" || e2e_fail "the log lacks '$text'"
done
[[ $(grep -c "CQ DE QA1AAA K" <<<"$log") == 2 ]] || e2e_fail "the log does not hold both CQ calls"
e2e_pass "the log holds what was sent and received"
