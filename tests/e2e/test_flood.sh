#!/usr/bin/env bash
# Lines that a far end floods cannot freeze the station: a serial pty, a
# network peer and an audio pipe, each written as fast as it will take for
# ten seconds, three stations side by side.  Meanwhile each station's clock
# keeps the time, a key takes effect and SIGTERM ends it, each within a
# second.  The pty and the socket are read only as fast as the line takes
# the codes: the rest waits in the kernel, which holds the far end back, so
# no codes are dropped.
. "$(dirname "$0")/lib.sh"

# Each station in its own session, in receive mode.
start_station() {   # SESSION CONFIG
  local d
  d=$(e2e_station_dir)
  cp "$KENBEY_SOURCE_DIR"/samples/*.rty "$d/"
  printf '%b' "$2" >"$d/kenbey.cfg"
  e2e_session "$1"
  e2e_start_in "$d" "$KENBEY" --no-sound QA1AAA general.rty 0
  echo "$d"
}

e2e_start_pty_peer
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])') ||
  e2e_fail "no free port"
dir_serial=$(start_station serial "port=serial:$E2E_TTY\r\n")
dir_tcp=$(start_station tcp "port=listen:127.0.0.1:$port\r\n")
dir_audio=$(start_station audio "port=afsk\r\naudio_in=rx.raw\r\naudio_out=tx.raw\r\naudio_rate=8000\r\nptt=none\r\n")
mkfifo "$dir_audio/rx.raw"
sessions=(serial tcp audio)
for s in "${sessions[@]}"; do
  e2e_session "$s"
  e2e_wait_for "select no :" 30
  e2e_keys Enter
done
e2e_wait_receive_mode "$dir_serial"
e2e_wait_receive_mode "$dir_tcp"
e2e_wait_receive_mode "$dir_audio"

# The floods, until the stations end (more than ten seconds): letters A into the pty and the socket, silence
# into the audio pipe.
flood=$(cat <<'EOF'
import os, socket, sys, time
kind, target = sys.argv[1], sys.argv[2]
if kind == "tcp":
    out = socket.create_connection(("127.0.0.1", int(target)))
    write = out.sendall
    block = b"\x03" * 65536
else:
    fd = os.open(target, os.O_WRONLY)
    write = lambda b: os.write(fd, b)
    block = (b"\x03" if kind == "fifo" else b"\x00") * 65536
try:
    while True:
        write(block)
except OSError:
    pass   # the station has ended
EOF
)
python3 -c "$flood" fifo "$E2E_TO_STATION" &
flooders=($!)
python3 -c "$flood" tcp "$port" &
flooders+=($!)
python3 -c "$flood" audio "$dir_audio/rx.raw" &
flooders+=($!)
trap 'kill "${flooders[@]}" 2>/dev/null; e2e_cleanup' EXIT
# Held back in the kernel, not dropped.
sleep 3
for s in serial tcp; do
  e2e_session "$s"
  e2e_screen | grep -q "received codes dropped" && e2e_fail "$s: codes were dropped"
  e2e_pass "$s: the flood waits in the kernel, no codes dropped"
done

# Milliseconds now.
ms() { echo $((${EPOCHREALTIME/./} / 1000)); }

# The header's clock against the time now: at most a second apart.
clock_keeps_time() {
  local shown now
  shown=$(e2e_screen | head -n 1 | grep -o '[0-9]\{2\}:[0-9]\{2\}:[0-9]\{2\}' | head -n 1)
  [[ -n $shown ]] || return 1
  now=$(date +%s)
  shown=$(date -d "$(date +%F) $shown" +%s) || return 1
  ((now - shown <= 1 && shown - now <= 1))
}

for s in "${sessions[@]}"; do
  e2e_session "$s"
  for _ in 1 2; do
    e2e_wait_until 1 "$s: the clock did not keep the time during the flood" clock_keeps_time
    sleep 1
  done
  # F: the shift indicator at the end of the ruler shows it.
  start=$(ms)
  e2e_keys F
  e2e_wait_for "ｰｰｰｰ7ｰｰｰｰ|ｰｰｰｰF" 2
  (($(ms) - start <= 1000)) || e2e_fail "$s: F took $(($(ms) - start)) ms to show during the flood"
  e2e_pass "$s: the clock and a key during the flood"
done
# SIGTERM, still in the flood, ten seconds after it began.
sleep 3
for s in "${sessions[@]}"; do
  e2e_session "$s"
  pid=$(e2e_program_pid)
  [[ -n $pid ]] || e2e_fail "$s: no program process found"
  start=$(ms)
  kill -TERM "$pid"
  status=$(e2e_wait_exit 5)
  elapsed=$(($(ms) - start))
  [[ $status == 143 ]] || e2e_fail "$s: SIGTERM gave status $status, not 143"
  ((elapsed <= 1000)) || e2e_fail "$s: SIGTERM took $elapsed ms to end the station"
  e2e_pass "$s: SIGTERM ended the station in $elapsed ms"
done
for pid in "${flooders[@]}"; do kill "$pid" 2>/dev/null || true; done
