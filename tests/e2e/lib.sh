# Helpers for the end-to-end tests: the built binary in a tmux session of its
# own (a private server on a socket named for this test run), 80 x 25 with
# tmux's status line off, driven with send-keys and read with capture-pane.
#
#   . "$(dirname "$0")/lib.sh"
#   e2e_start_in "$dir" "$KENBEY" --no-sound QA1AAA
#   e2e_wait_for "KENBEY Ver1.42"
#   e2e_keys Escape
#   status=$(e2e_wait_exit)
#
# Environment (set by CTest): KENBEY, the binary; KENBEY_SOURCE_DIR;
# KENBEY_BINARY_DIR.  Everything made here is removed when the script ends,
# and only this script's own tmux server is ever killed.

set -u

: "${KENBEY:?KENBEY must name the kenbey binary}"
: "${KENBEY_SOURCE_DIR:=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"

E2E_SOCKET="kenbey-e2e-$(basename "$0" .sh)-$$"
E2E_WORK=$(mktemp -d "${TMPDIR:-/tmp}/kenbey-e2e.XXXXXX")
E2E_TIMEOUT=${E2E_TIMEOUT:-20}
E2E_FAILED=0

e2e_tmux() { tmux -L "$E2E_SOCKET" -f "$E2E_WORK/tmux.conf" "$@"; }

e2e_cleanup() {
  tmux -L "$E2E_SOCKET" kill-server >/dev/null 2>&1 || true
  rm -rf "$E2E_WORK"
}
trap e2e_cleanup EXIT

cat >"$E2E_WORK/tmux.conf" <<'EOF'
set -g status off
set -g remain-on-exit on
set -g default-terminal tmux-256color
set -g history-limit 0
set -s escape-time 0
EOF

e2e_fail() {
  echo "FAIL: $*" >&2
  echo "---- screen ----" >&2
  e2e_screen >&2 2>/dev/null || echo "(no session)" >&2
  echo "----------------" >&2
  exit 1
}

e2e_pass() { echo "PASS: $*"; }

# e2e_start_in DIR COMMAND [ARG]...: runs the command in DIR in a new session.
# The command runs under a small shell that keeps the terminal's settings
# before and after it (E2E_WORK/stty-before, stty-after) and its exit status
# (E2E_WORK/status).
e2e_start_in() {
  local dir=$1
  shift
  local quoted=""
  local arg
  for arg in "$@"; do quoted+=" $(printf '%q' "$arg")"; done
  cat >"$E2E_WORK/run.sh" <<EOF
cd $(printf '%q' "$dir") || exit 99
stty -g >"$E2E_WORK/stty-before"
export LANG=C.UTF-8
$quoted
echo \$? >"$E2E_WORK/status.tmp"
stty -g >"$E2E_WORK/stty-after"
mv "$E2E_WORK/status.tmp" "$E2E_WORK/status"
EOF
  rm -f "$E2E_WORK/status"
  e2e_tmux new-session -d -s e2e -x 80 -y 25 "bash $E2E_WORK/run.sh" ||
    e2e_fail "tmux did not start"
}

# The pane as text, one line per row.
e2e_screen() { e2e_tmux capture-pane -p -t e2e; }

# With attributes and colours as escape sequences.
e2e_screen_escapes() { e2e_tmux capture-pane -p -e -t e2e; }

e2e_keys() { e2e_tmux send-keys -t e2e "$@"; }

# Literal text, no key names.
e2e_type() { e2e_tmux send-keys -t e2e -l "$1"; }

# e2e_wait_for TEXT [SECONDS]: until the screen shows TEXT (fixed string).
e2e_wait_for() {
  local text=$1 limit=${2:-$E2E_TIMEOUT}
  local end=$((SECONDS + limit))
  while ((SECONDS <= end)); do
    if e2e_screen | grep -qF -- "$text"; then return 0; fi
    sleep 0.1
  done
  e2e_fail "the screen did not show '$text' within $limit s"
}

# e2e_wait_gone TEXT [SECONDS]: until the screen no longer shows TEXT.
e2e_wait_gone() {
  local text=$1 limit=${2:-$E2E_TIMEOUT}
  local end=$((SECONDS + limit))
  while ((SECONDS <= end)); do
    if ! e2e_screen | grep -qF -- "$text"; then return 0; fi
    sleep 0.1
  done
  e2e_fail "the screen still showed '$text' after $limit s"
}

# e2e_wait_exit [SECONDS]: until the command has ended; prints its status.
e2e_wait_exit() {
  local limit=${1:-$E2E_TIMEOUT}
  local end=$((SECONDS + limit))
  while ((SECONDS <= end)); do
    if [[ -f "$E2E_WORK/status" ]]; then
      cat "$E2E_WORK/status"
      return 0
    fi
    sleep 0.1
  done
  e2e_fail "the program did not end within $limit s"
}

# The terminal's settings are as they were before the program ran.
e2e_terminal_restored() {
  [[ -f "$E2E_WORK/stty-before" && -f "$E2E_WORK/stty-after" ]] || return 1
  cmp -s "$E2E_WORK/stty-before" "$E2E_WORK/stty-after"
}

# The PID of the program started by e2e_start_in (the shell's child).
e2e_program_pid() {
  local shell_pid
  shell_pid=$(e2e_tmux display-message -p -t e2e '#{pane_pid}')
  pgrep -P "$shell_pid" | head -n 1
}

# A fresh directory for the station to run in.
e2e_station_dir() {
  local dir
  dir=$(mktemp -d "$E2E_WORK/station.XXXXXX")
  echo "$dir"
}
