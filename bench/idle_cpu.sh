#!/usr/bin/env bash
# The whole program at rest: CPU time of the real kenbey binary in a tmux
# terminal while it waits for a key on the selection screen, in receive
# mode and in transmit mode (transmitter keyed, nothing typed), SECONDS each
# (default 10).  Reads the process's user and system time from /proc.
#
#   bench/idle_cpu.sh [KENBEY-BINARY [SECONDS]]
set -euo pipefail
project=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export KENBEY=${1:-$project/build/kenbey}
seconds=${2:-10}
export KENBEY_SOURCE_DIR=$project
. "$project/tests/e2e/lib.sh"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
measure() {
  local what=$1 pid=$2 before after
  before=$(cpu_ticks "$pid")
  sleep "$seconds"
  after=$(cpu_ticks "$pid")
  awk -v w="$what" -v t=$((after - before)) -v s="$seconds" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%-18s CPU %6.2f %% of one core (%.2f s in %d s)\n", w, 100 * t / hz / s, t / hz, s }'
}

dir=$(e2e_station_dir)
cp "$project"/samples/* "$dir/"
e2e_start_in "$dir" "$KENBEY" --no-sound QA1AAA general.rty 0
e2e_wait_for "select no :" 30
pid=$(e2e_program_pid)
measure "selection screen" "$pid"
e2e_keys Enter
for _ in $(seq 300); do grep -qs "RX MODE" "$dir"/[0-9]*.log && break; sleep 0.1; done
sleep 1
measure "receive mode" "$pid"
e2e_type "^"
sleep 2
measure "transmit mode" "$pid"
e2e_type "\\"
sleep 5
e2e_keys Escape
e2e_wait_for "select no :" 30
e2e_type x
e2e_keys Enter
e2e_wait_exit 30 >/dev/null
