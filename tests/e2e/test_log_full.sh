#!/usr/bin/env bash
# The disk under the log fills up while the station runs: the station goes on
# receiving and transmitting, line 25 says that the log is failing and how
# much of it waits, and once there is room again everything that waited
# reaches the log, in order, before the traffic that follows.  The disk is a
# small tmpfs (mounting needs root; without it the test is skipped).
. "$(dirname "$0")/lib.sh"

[[ -d ${E2E_WORK:-} ]] || { echo "FAIL: lib.sh did not set up a work directory" >&2; exit 1; }
command -v python3 >/dev/null || e2e_fail "python3 is needed for the pty peer"
disk=$E2E_WORK/disk
mkdir "$disk"
# 256 KiB: more than the 100,000 bytes the start-up check wants free.
if ! mount -t tmpfs -o size=256k tmpfs "$disk" 2>"$E2E_WORK/mount.err"; then
  e2e_skip "cannot mount tmpfs ($(head -n 1 "$E2E_WORK/mount.err"))"
fi
peer=
log_full_cleanup() {
  [[ -n $peer ]] && kill "$peer" 2>/dev/null
  # The station must be gone before its disk can be unmounted.
  tmux -L "$E2E_SOCKET" kill-server >/dev/null 2>&1 || true
  for _ in $(seq 50); do
    umount "$disk" 2>/dev/null && break
    sleep 0.1
  done
  mountpoint -q "$disk" && umount -l "$disk"
  e2e_cleanup
}
trap log_full_cleanup EXIT

# ITA2 codes of a text (letters, figures, blanks, CR LF), with the shifts.
codes() {
  python3 - "$1" <<'EOF'
import sys
letters = "\0E\nA SIU\rDRJNFCKTZLWHYPQOBG\0MXV\0"
figures = "\x003\n- '87\r\x004\x00,\x00:(5+)2\x006019?\x00\x00./=\x00"
out, shift = [0x1F], "L"
for c in sys.argv[1]:
    if c in " \r\n":
        out.append(letters.index(c))
    elif c in letters:
        if shift != "L": out.append(0x1F); shift = "L"
        out.append(letters.index(c))
    else:
        if shift != "F": out.append(0x1B); shift = "F"
        out.append(figures.index(c))
sys.stdout.buffer.write(bytes(out))
EOF
}

dir=$disk
cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$dir/"
fifo=$E2E_WORK/to-station
mkfifo "$fifo"
python3 "$KENBEY_SOURCE_DIR/tests/e2e/pty_peer.py" "$E2E_WORK/tty" "$fifo" "$E2E_WORK/from-station" &
peer=$!
for _ in $(seq 50); do [[ -L "$E2E_WORK/tty" ]] && break; sleep 0.1; done
printf 'port=serial:%s\r\n' "$E2E_WORK/tty" >"$dir/kenbey.cfg"

e2e_start_in "$dir" "$KENBEY" --no-sound QA1AAA general.rty 0
e2e_wait_for "select no :" 30
e2e_keys Enter
e2e_wait_receive_mode "$dir"
logs=("$dir"/[0-9][0-9][0-9][0-9][0-9][0-9].log)
log=${logs[0]}

# Fill the disk.  tmpfs hands out whole pages, so the log's last page is
# first padded to its end (blanks and a line end): otherwise the next
# writes would still fit in it.
size=$(stat -c %s "$log")
pad=$(((4096 - size % 4096) % 4096))
if ((pad >= 2)); then
  { printf '%*s' $((pad - 2)) ''; printf '\r\n'; } >>"$log"
elif ((pad == 1)); then
  printf '\n' >>"$log"
fi
dd if=/dev/zero of="$dir/filler" bs=4096 status=none 2>/dev/null
[[ $(stat -f -c %a "$dir") == 0 ]] || e2e_fail "the disk did not fill: $(df -k "$dir" | tail -n 1)"
logged_size=$(stat -c %s "$log")

# Traffic while the disk is full: a received line, then a transmission.
# The switch to transmit flushes the capture and writes the transmit
# banner; both fail.
codes $'CQ CQ DE QA1AAA K\r\n' >"$fifo"
e2e_wait_for "CQ CQ DE QA1AAA K" 30
e2e_type "^"
e2e_wait_for "log write failed: disk full (" 10
e2e_screen | tail -n 1 | grep -qE "log write failed: disk full \([0-9]+ bytes waiting\)" ||
  e2e_fail "the notice on line 25 does not say how much waits"
e2e_pass "a full disk under the log is shown on line 25 with the bytes waiting"

e2e_type "RYRY"
e2e_type "\\"
e2e_wait_bytes "$E2E_WORK/from-station" 0a150a15 30 ||
  e2e_fail "the transmission did not reach the far end while the log failed"
codes $'QSL TU\r\n' >"$fifo"
e2e_wait_for "QSL TU" 30
[[ $(stat -c %s "$log") == "$logged_size" ]] || e2e_fail "the log grew on a full disk"
e2e_pass "the station went on receiving and transmitting with the log failing"

# Room again: what waited lands first, then the traffic from now on.
rm "$dir/filler"
codes $'GE OM 73\r\n' >"$fifo"
e2e_wait_for "GE OM 73" 30
e2e_quit_station 60
# The log's lines from the full disk on, banners as their kind alone.
order=$(tail -c +"$((logged_size + 1))" "$log" | tr -d '\r' |
  sed -n -e 's/^\*--- \([RT]X\) MODE.*/\1/p' -e 's/^\*== KENBEY STOP.*/STOP/p' \
    -e '/CQ CQ DE QA1AAA K/p' -e '/RYRY/p' -e '/QSL TU/p' -e '/GE OM 73/p' -e '/bytes lost/p' | tr '\n' '|')
expected='CQ CQ DE QA1AAA K|TX|RYRY\\\|RX|QSL TU|GE OM 73|STOP|'
[[ $order == "$expected" ]] ||
  e2e_fail "the log after the disk filled reads '$order', not '$expected'"
e2e_pass "with room again everything that waited is in the log, in order, then the later traffic"
