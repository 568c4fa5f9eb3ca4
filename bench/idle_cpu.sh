#!/usr/bin/env bash
# The whole program at rest: CPU time of the real kenbey binary in a tmux
# terminal in each state where an operator leaves it waiting, SECONDS each
# (default 10), one line per state.  Figures are the process's user and
# system time (all its threads) from /proc/PID/stat; beside them the peers an
# operator compares it with, where installed: cat, screen and minicom on an
# idle pty, and the sound server itself where one plays the speaker or the
# afsk line's streams.
#
#   bench/idle_cpu.sh [KENBEY-BINARY [SECONDS]]
#
# The title screens are timed from the start to the selection prompt (CPU
# seconds in wall seconds); a Morse prompt over the few seconds after its key.
# The states with sound run on a PulseAudio server of the script's own with
# a null sink as its card (skipped where none can start).  /proc/PID/stat
# counts in ticks of 1/CLK_TCK s: 10 s give 0.1 % steps, use 60 s or more for
# the smallest figures.
set -euo pipefail
project=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
binary=${1:-$project/build/kenbey}
[[ -x $binary ]] || { echo "idle_cpu.sh: $binary is not an executable" >&2; exit 2; }
# The stations run in directories of their own: the binary's path must not
# depend on where the script was called from.
export KENBEY=$(realpath "$binary")
seconds=${2:-10}
export KENBEY_SOURCE_DIR=$project
. "$project/tests/e2e/lib.sh"
. "$project/tests/e2e/sound_server.sh"

hz=$(getconf CLK_TCK)
peer_pids=()
cleanup() {
  local pid
  for pid in "${peer_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  sound_server_stop
  e2e_cleanup
}
trap cleanup EXIT

# User and system ticks of a process and all its descendants.
cpu_ticks() {
  local pid total=0 child
  for pid in "$@"; do
    [[ -r /proc/$pid/stat ]] || continue
    # Fields after the command's name, which may hold blanks: utime, stime
    # are the 14th and 15th of the whole line.
    total=$((total + $(sed 's/^.*) //' "/proc/$pid/stat" | awk '{print $12 + $13}')))
    for child in $(pgrep -P "$pid" || true); do
      total=$((total + $(cpu_ticks "$child")))
    done
  done
  echo "$total"
}
percent() { awk -v t="$1" -v s="$2" -v hz="$hz" 'BEGIN { printf "%.2f %%", 100 * t / hz / s }'; }

# report STATE FIGURE [BESIDE]: one line of the table.
report() { printf '%-46s %-26s %s\n' "$1" "$2" "${3:-}"; }

# measure_over STATE PID [NAME PID]...: the program and the named peers over
# SECONDS, side by side.
measure_over() {
  local what=$1 pid=$2
  shift 2
  local names=() pids=() before=() name
  while (($#)); do names+=("$1"); pids+=("$2"); shift 2; done
  local own i
  own=$(cpu_ticks "$pid")
  for i in "${!pids[@]}"; do before[i]=$(cpu_ticks "${pids[i]}"); done
  sleep "$seconds"
  own=$(($(cpu_ticks "$pid") - own))
  local beside=""
  for i in "${!pids[@]}"; do
    beside+="${names[i]} $(percent $(($(cpu_ticks "${pids[i]}") - before[i])) "$seconds")  "
  done
  report "$what" "$(percent "$own" "$seconds")" "$beside"
}

# A fresh station directory with the message files and a kenbey.cfg of the
# given lines.
station_with() {
  local dir line
  dir=$(e2e_station_dir)
  cp "$project"/samples/*.rty "$dir/"
  : >"$dir/kenbey.cfg"
  for line in "$@"; do printf '%s\r\n' "$line" >>"$dir/kenbey.cfg"; done
  echo "$dir"
}

# start_title STATE DIR ARG...: starts the program and reports its CPU time
# from the start to the selection prompt.
start_title() {
  local what=$1 dir=$2
  shift 2
  local started ended pid ticks
  started=$(date +%s.%N)
  e2e_start_in "$dir" "$KENBEY" "$@"
  e2e_wait_for "select no :" 60
  ended=$(date +%s.%N)
  pid=$(e2e_program_pid)
  ticks=$(cpu_ticks "$pid")
  report "$what" "$(awk -v t="$ticks" -v hz="$hz" -v a="$started" -v b="$ended" \
    'BEGIN { printf "%.2f s of CPU in %.2f s", t / hz, b - a }')"
}

enter_receive_mode() {
  e2e_keys Enter
  e2e_wait_receive_mode "$1"
  sleep 1
}

# A Morse prompt: the program's CPU time in the few seconds after KEY.
morse_prompt_cost() {
  local what=$1 pid=$2 key=$3 before
  before=$(cpu_ticks "$pid")
  e2e_type "$key"
  sleep 3
  report "$what" "$(awk -v t=$(($(cpu_ticks "$pid") - before)) -v hz="$hz" \
    'BEGIN { printf "%.2f s of CPU in 3 s", t / hz }')"
}

quit_station() {
  e2e_quit_station 60 >/dev/null
  e2e_tmux kill-session -t "$E2E_SESSION" 2>/dev/null || true
}
# From the selection screen itself: no ESC first, which with the X after it
# would read as Alt-X.
quit_from_selection() {
  e2e_type x
  e2e_keys Enter
  e2e_wait_exit 30 >/dev/null
  e2e_tmux kill-session -t "$E2E_SESSION" 2>/dev/null || true
}

# An idle pty held open by a small program of its own, as a serial port.
idle_pty() {
  local link=$1
  python3 -c '
import os, pty, sys, time
master, slave = pty.openpty()
os.symlink(os.ttyname(slave), sys.argv[1])
while True: time.sleep(3600)' "$link" &
  peer_pids+=($!)
  local _
  for _ in $(seq 50); do [[ -L $link ]] && return 0; sleep 0.1; done
  e2e_fail "the pty for $link did not come"
}

# The peers on an idle pty each: "NAME PID" pairs for measure_over.
peers=()
start_peers() {
  local tty
  if command -v cat >/dev/null; then
    idle_pty "$E2E_WORK/tty-cat"
    cat "$E2E_WORK/tty-cat" >/dev/null &
    peer_pids+=($!)
    peers+=(cat $!)
  fi
  local peer
  for peer in screen minicom; do
    command -v "$peer" >/dev/null || continue
    idle_pty "$E2E_WORK/tty-$peer"
    tty=$(readlink "$E2E_WORK/tty-$peer")
    e2e_session "$peer"
    if [[ $peer == screen ]]; then
      e2e_start_in "$E2E_WORK" screen "$tty" 9600
    else
      # No modem init string: nothing is sent down the idle line.
      e2e_start_in "$E2E_WORK" env HOME="$E2E_WORK" minicom -o -D "$tty" -b 9600
    fi
    e2e_session e2e
    sleep 1
    peers+=("$peer" "$(e2e_tmux display-message -p -t "$peer" '#{pane_pid}')")
  done
}

stop_peers() {
  local peer
  for peer in screen minicom; do e2e_tmux kill-session -t "$peer" 2>/dev/null || true; done
}

printf '%-46s %-26s %s\n' "state" "kenbey" "beside it"

# The default Morse speed on a serial line (a pty): the title screen, receive
# mode, the two prompts and transmit mode in between.
e2e_start_pty_peer
dir=$(station_with "port=serial:$E2E_TTY")
start_title "title screen, Morse speed 5 (the default)" "$dir" --no-sound QA1AAA general.rty
pid=$(e2e_program_pid)
enter_receive_mode "$dir"
start_peers
measure_over "receive mode, idle pty" "$pid" "${peers[@]}"
stop_peers
morse_prompt_cost "Morse prompt of ^ (T)" "$pid" "^"
measure_over "transmit mode, idling" "$pid"
morse_prompt_cost "Morse prompt of \\ (R)" "$pid" "\\"
quit_station

# Morse off on the afsk line, from a silent file (a minute more than the
# measure needs); then receive mode on it with the waterfall below an
# 80 x 30 terminal.
dir=$(station_with port=afsk audio_in=silence.wav audio_out=tx.wav audio_rate=8000 ptt=none)
python3 - "$dir/silence.wav" $((seconds + 60)) <<'EOF'
import sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)
    w.writeframes(bytes(2 * 8000 * int(sys.argv[2])))
EOF
start_title "title screen, Morse off, port=afsk (files)" "$dir" --no-sound QA1AAA general.rty 0
pid=$(e2e_program_pid)
enter_receive_mode "$dir"
e2e_tmux resize-window -t e2e -x 80 -y 30 2>/dev/null || e2e_tmux resize-pane -t e2e -x 80 -y 30
sleep 1
measure_over "receive, afsk silent file, 80x30 waterfall" "$pid"
quit_station

# A TCP line whose far end is not there (a port nobody listens on).
free_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
dir=$(station_with "port=tcp:127.0.0.1:$free_port")
start_title "title screen, Morse off, port=tcp: no peer" "$dir" --no-sound QA1AAA general.rty 0
pid=$(e2e_program_pid)
measure_over "selection screen, tcp line with no peer" "$pid"
quit_from_selection

if ! sound_server_start; then
  report "selection screen, speaker on" "skipped: no sound server could start here"
  report "receive, afsk on a null sink" "skipped: no sound server could start here"
  exit 0
fi
sleep 1

# The speaker on (the default) with no line: the buzzer's sound stream.
dir=$(station_with)
start_title "title screen, Morse off, speaker on" "$dir" QA1AAA general.rty 0
pid=$(e2e_program_pid)
measure_over "selection screen, speaker on" "$pid" "sound server" "$SOUND_SERVER_PID"
quit_from_selection

# The afsk line on the sound server's null sink and its monitor.
dir=$(station_with port=afsk audio_in=default audio_out=default ptt=none)
start_title "title screen, Morse off, afsk on a null sink" "$dir" --no-sound QA1AAA general.rty 0
pid=$(e2e_program_pid)
enter_receive_mode "$dir"
measure_over "receive, afsk on a null sink" "$pid" "sound server" "$SOUND_SERVER_PID"
quit_station
