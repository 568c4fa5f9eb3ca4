#!/usr/bin/env bash
# Alt-W among planted names, as an operator might meet them: a link called
# kenbey.cfg.new to another file, a named pipe of that name, a kenbey.cfg
# that is a link into a shared folder, lines longer than the reader's 127
# characters.  Nothing is written through a planted name, nothing waits on
# the pipe (Alt-W in transmit mode answers at once), the link stays a link
# with its target written, the mode stays, and the readers find the new
# value.  kenbey.err as a pipe or as a second name of another file is left
# alone, and the station says so.
. "$(dirname "$0")/lib.sh"

# ---- a linked kenbey.cfg; kenbey.cfg.new a link; kenbey.err a pipe --------------
dir=$(e2e_station_dir)
cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$dir/"
mkdir "$dir/shared"
# usos= and cs= share a line, each in its own piece of 127 characters.
printf '%s\r\nusos=off%*scs=on\r\n' "; shared settings" 119 '' >"$dir/shared/station.cfg"
chmod 0640 "$dir/shared/station.cfg"
ln -s shared/station.cfg "$dir/kenbey.cfg"
echo "not the settings" >"$dir/victim"
ln -s victim "$dir/kenbey.cfg.new"
mkfifo "$dir/kenbey.err"

e2e_start_in "$dir" "$KENBEY" --no-sound QA1AAA general.rty 0
e2e_wait_for "kenbey.err: not a regular file, left alone" 10
e2e_pass "a pipe as kenbey.err: start-up goes on and line 25 says so"
e2e_wait_for "select no :" 30
e2e_keys Enter
e2e_wait_receive_mode "$dir"
e2e_keys M-o
e2e_wait_for "USOS on" 10
e2e_keys M-w
e2e_wait_for "settings written to kenbey.cfg" 10
[[ -L $dir/kenbey.cfg ]] || e2e_fail "kenbey.cfg is no longer a link"
[[ $(cat "$dir/victim") == "not the settings" ]] || e2e_fail "the file behind kenbey.cfg.new was written"
[[ $(readlink "$dir/kenbey.cfg.new") == victim ]] || e2e_fail "kenbey.cfg.new was changed"
[[ $(stat -c %a "$dir/shared/station.cfg") == 640 ]] ||
  e2e_fail "the mode became $(stat -c %a "$dir/shared/station.cfg")"
expected=$(printf '%s\r\nusos=on\r\ncs=on\r\n' "; shared settings")
[[ $(cat "$dir/shared/station.cfg") == "$expected" ]] ||
  e2e_fail "the written file: $(od -c "$dir/shared/station.cfg" | head -20)"
[[ $(ls "$dir/shared") == station.cfg ]] || e2e_fail "left beside it: $(ls "$dir/shared")"
e2e_pass "Alt-W writes the file behind the link, keeps its mode, passes the planted names by"
e2e_quit_station 30
[[ -p $dir/kenbey.err ]] || e2e_fail "the pipe kenbey.err was replaced"

# ---- kenbey.cfg.new a pipe, Alt-W in transmit mode; kenbey.err a hard link -------
dir=$(e2e_station_dir)
cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$dir/"
long_comment=";$(printf '%*s' 126 '' | tr ' ' '-')autocq=0"   # its second piece opens a block
printf '%s\r\n' "$long_comment" >"$dir/kenbey.cfg"
mkfifo "$dir/kenbey.cfg.new"
echo "my notes" >"$dir/notes.txt"
ln "$dir/notes.txt" "$dir/kenbey.err"
e2e_tmux kill-session -t e2e
e2e_start_in "$dir" "$KENBEY" --no-sound QA1AAA general.rty 0
e2e_wait_for "kenbey.err: a second name of another file, left alone" 10
e2e_wait_for "select no :" 30
e2e_keys Enter
e2e_wait_receive_mode "$dir"
e2e_type "^"
e2e_wait_for " [TXDATA]" 10
e2e_keys M-o M-w
e2e_wait_for "settings written to kenbey.cfg" 3
[[ $(cat "$dir/kenbey.cfg") == "$(printf '%s\r\n;\r\nusos=on\r\n' "$long_comment")" ]] ||
  e2e_fail "kenbey.cfg: $(od -c "$dir/kenbey.cfg")"
[[ -p $dir/kenbey.cfg.new ]] || e2e_fail "the pipe kenbey.cfg.new was replaced"
[[ $(cat "$dir/notes.txt") == "my notes" ]] || e2e_fail "the file behind the hard link was emptied"
e2e_pass "Alt-W in transmit mode with a pipe called kenbey.cfg.new answers at once"
e2e_type "\\"
e2e_wait_gone " [TXDATA]" 30
e2e_quit_station 60
