#!/usr/bin/env bash
# A whole run in a terminal: start-up, the selection screen, one operating
# cycle left with ESC, X on the selection screen, and the terminal given
# back as it was.
. "$(dirname "$0")/lib.sh"

dir=$(e2e_station_dir)
cp "$KENBEY_SOURCE_DIR"/samples/* "$dir/"
e2e_start_in "$dir" "$KENBEY" --no-sound qa1aaa

# The title screen: the call sign in capitals, the PC-98's box characters
# joined up, the logo's full-width squares as solid blocks.
e2e_wait_for "== my call QA1AAA ==" 30
screen=$(e2e_screen)
grep -q "┌──────" <<<"$screen" || e2e_fail "the title box is not drawn"
grep -q "├─┐" <<<"$screen" || e2e_fail "the box's shadow is not joined"
grep -q "██" <<<"$screen" || e2e_fail "the logo is not drawn"
e2e_pass "title screen"

e2e_wait_for "MESSAGE/FKY file read" 30
e2e_wait_for "select no :"
screen=$(e2e_screen)
grep -q "general operating" <<<"$screen" || e2e_fail "the sample message files are not listed"
# Line 25 is the machine's: the console's function-key labels.
[[ $(sed -n 25p <<<"$screen") == *"C1"* ]] || e2e_fail "line 25 does not show the function keys"
e2e_pass "selection screen with the sample files"

# A file chosen: the operating cycle draws the main frame with its ruler.
row=$(grep -n "general operating" <<<"$screen" | head -n 1 | grep -o '\[ *[0-9]*\]' | tr -dc 0-9)
e2e_type "$row"
e2e_keys Enter
e2e_wait_for "|ｰｰｰｰ1ｰｰｰｰ|" 30
# The file's F2 text, "599 599", labelled with its first six characters.
e2e_wait_for "599 59"
# The header in reverse video, the status line (line 24) green and
# underlined, as the console's colour sequences set them.
escapes=$(e2e_screen_escapes)
esc=$'\e'
header=$(sed -n 1p <<<"$escapes")
status_line=$(sed -n 24p <<<"$escapes")
[[ $header =~ ${esc}\[([0-9]+\;)*7m.*"[ KENBEY Ver1.42 ]" ]] ||
  e2e_fail "the header is not in reverse video: $(cat -v <<<"$header")"
[[ $status_line =~ ${esc}\[([0-9]+\;)*4m && $status_line =~ ${esc}\[32m ]] ||
  e2e_fail "the status line is not green and underlined: $(cat -v <<<"$status_line")"
e2e_pass "operating cycle with the main frame and the file's function keys"

# Ctrl-C, Ctrl-S, Ctrl-Q and Ctrl-Z are keys, never signals or flow
# control: typed into memory 0 (Ctrl-E ... ^) they leave the station running
# and its screen moving.
e2e_keys C-e
e2e_type "ab"
e2e_keys C-c C-s C-q C-z
e2e_type "cd^"
e2e_wait_for "[MES-0 is SAVED]"
[[ ! -f "$E2E_WORK/status" ]] || e2e_fail "a control key ended the program"
e2e_pass "control keys arrive as keys"

e2e_quit_station
e2e_terminal_restored || e2e_fail "the terminal's settings were not restored"
e2e_wait_gone "KENBEY Ver1.42" 5
ls "$dir"/[0-9][0-9][0-9][0-9][0-9][0-9].log >/dev/null 2>&1 || e2e_fail "no log file in the run directory"
grep -q "KENBEY STOP" "$dir"/*.log || e2e_fail "the log has no stop banner"
e2e_pass "ESC, X, status 0, terminal restored, log written"
