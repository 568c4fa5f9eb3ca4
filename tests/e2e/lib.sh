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
# Two programs at once (two stations): e2e_session NAME makes the helpers
# below act on the session NAME (started by e2e_start_in like the first);
# the first session is "e2e", whose files keep their plain names.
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
E2E_SESSION=e2e

e2e_tmux() { tmux -L "$E2E_SOCKET" -f "$E2E_WORK/tmux.conf" "$@"; }

E2E_PEER_PID=""

e2e_cleanup() {
  tmux -L "$E2E_SOCKET" kill-server >/dev/null 2>&1 || true
  [[ -z $E2E_PEER_PID ]] || kill "$E2E_PEER_PID" 2>/dev/null || true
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
  local session sessions
  sessions=$(e2e_tmux list-sessions -F '#S' 2>/dev/null) || sessions=""
  [[ -n $sessions ]] || echo "(no session)" >&2
  for session in $sessions; do
    echo "---- screen of $session ----" >&2
    e2e_tmux capture-pane -p -t "$session" >&2 2>/dev/null
  done
  echo "----------------" >&2
  exit 1
}

e2e_pass() { echo "PASS: $*"; }

# e2e_skip REASON: what is left of the test cannot run on this machine; ctest
# reports the test as skipped (its SKIP_RETURN_CODE), never as passed.
e2e_skip() {
  echo "SKIP: $*"
  exit 77
}

# e2e_session NAME: the session that the following helpers act on.
e2e_session() { E2E_SESSION=$1; }

# The name of one of the current session's files in E2E_WORK: the first
# session's files have plain names (status, stty-before, ...).
e2e_file() {
  if [[ $E2E_SESSION == e2e ]]; then echo "$E2E_WORK/$1"; else echo "$E2E_WORK/$1-$E2E_SESSION"; fi
}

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
  local status
  status=$(e2e_file status)
  cat >"$(e2e_file run.sh)" <<EOF
cd $(printf '%q' "$dir") || exit 99
stty -g >"$(e2e_file stty-before)"
export LANG=C.UTF-8
$quoted
echo \$? >"$status.tmp"
stty -g >"$(e2e_file stty-after)"
mv "$status.tmp" "$status"
EOF
  rm -f "$status"
  e2e_tmux new-session -d -s "$E2E_SESSION" -x 80 -y 25 "bash $(e2e_file run.sh)" ||
    e2e_fail "tmux did not start"
}

# The pane as text, one line per row.
e2e_screen() { e2e_tmux capture-pane -p -t "$E2E_SESSION"; }

# With attributes and colours as escape sequences.
e2e_screen_escapes() { e2e_tmux capture-pane -p -e -t "$E2E_SESSION"; }

# Every row with its trailing blanks, for checks by column.
e2e_screen_full() { e2e_tmux capture-pane -p -N -t "$E2E_SESSION"; }

# e2e_cells ROW COLUMN [LENGTH] <SCREEN: the text of LENGTH cells (1 unless
# given) of video row ROW from video column COLUMN on (both counted from 0),
# in a screen from e2e_screen_full.  A full-width character takes two cells:
# the first holds it, the second nothing.  Several groups at once (ROW
# COLUMN LENGTH, ...) give a line each.
e2e_cells() {
  (($# == 2)) && set -- "$1" "$2" 1
  python3 "$KENBEY_SOURCE_DIR/tests/e2e/screen_cells.py" get "$@"
}

# e2e_expect_cells NAME ROW COLUMN TEXT [ROW COLUMN TEXT]...: the screen in
# the variable NAME (from e2e_screen_full) holds each TEXT from its ROW and
# COLUMN on; fails naming the first place that does not.
e2e_expect_cells() {
  local -n e2e_expect_screen=$1
  local name=$1 result
  shift
  result=$(python3 "$KENBEY_SOURCE_DIR/tests/e2e/screen_cells.py" expect "$@" \
    <<<"$e2e_expect_screen") || e2e_fail "$name: $result"
}

e2e_keys() { e2e_tmux send-keys -t "$E2E_SESSION" "$@"; }

# Literal text, no key names.
e2e_type() { e2e_tmux send-keys -t "$E2E_SESSION" -l "$1"; }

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

# e2e_wait_until SECONDS WHAT COMMAND [ARG]...: until COMMAND succeeds;
# fails saying that WHAT did not happen.
e2e_wait_until() {
  local limit=$1 what=$2
  shift 2
  local end=$((SECONDS + limit))
  while ((SECONDS <= end)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  e2e_fail "$what (within $limit s)"
}

# e2e_wait_exit [SECONDS]: until the command has ended; prints its status.
e2e_wait_exit() {
  local limit=${1:-$E2E_TIMEOUT}
  local end=$((SECONDS + limit))
  while ((SECONDS <= end)); do
    if [[ -f "$(e2e_file status)" ]]; then
      cat "$(e2e_file status)"
      return 0
    fi
    sleep 0.1
  done
  e2e_fail "the program did not end within $limit s"
}

# e2e_quit_station [SECONDS]: ESC ends the operating cycle, X on the
# selection screen ends the program, which must exit with status 0 (the
# sanitized build fails any other way).
e2e_quit_station() {
  e2e_keys Escape
  e2e_wait_for "select no :" "${1:-30}"
  e2e_type x
  e2e_keys Enter
  local status
  status=$(e2e_wait_exit 30)
  [[ $status == 0 ]] || e2e_fail "the end of session $E2E_SESSION gave status $status"
}

# The terminal's settings are as they were before the program ran.
e2e_terminal_restored() {
  local before after
  before=$(e2e_file stty-before)
  after=$(e2e_file stty-after)
  [[ -f $before && -f $after ]] || return 1
  cmp -s "$before" "$after"
}

# The session's program has asked its terminal for mouse reports and not
# turned them off again.
e2e_mouse_reported() {
  [[ $(e2e_tmux display-message -p -t "$E2E_SESSION" \
    '#{mouse_standard_flag}#{mouse_button_flag}#{mouse_any_flag}') == *1* ]]
}

# The PID of the program started by e2e_start_in (the shell's child).
e2e_program_pid() {
  local shell_pid
  shell_pid=$(e2e_tmux display-message -p -t "$E2E_SESSION" '#{pane_pid}')
  pgrep -P "$shell_pid" | head -n 1
}

# Sends SIGNAL to the program and waits for it to end: its status must be
# 128 + the signal's number and the terminal given back as it was.
e2e_end_by_signal() {
  local signal=$1 pid status expected
  pid=$(e2e_program_pid)
  [[ -n "$pid" ]] || e2e_fail "no program process found"
  kill -s "$signal" "$pid"
  status=$(e2e_wait_exit 15)
  expected=$((128 + $(kill -l "$signal")))
  [[ $status == "$expected" ]] || e2e_fail "SIG$signal gave status $status, not $expected"
  e2e_terminal_restored || e2e_fail "SIG$signal: the terminal's settings were not restored"
  e2e_mouse_reported && e2e_fail "SIG$signal: the terminal still sends mouse reports"
}

# A fresh directory for the station to run in.
e2e_station_dir() {
  local dir
  dir=$(mktemp -d "$E2E_WORK/station.XXXXXX")
  echo "$dir"
}

# The ruler of the main frame, columns 0 to 78 (79 holds the shift
# indicator): the tens' digits in columns 9, 19, ..., bars in 4, 14, ...
e2e_ruler() {
  local k ruler=""
  for k in $(seq 0 78); do
    if (((k + 1) % 10 == 0)); then ruler+=$(((k + 1) / 10))
    elif (((k + 1) % 5 == 0)); then ruler+="|"
    else ruler+="ｰ"; fi
  done
  echo "$ruler"
}

# e2e_start_pty_peer: the far end of a serial line (pty_peer.py), ended
# with the script.  The station's line is serial:$E2E_TTY; bytes written
# into the FIFO $E2E_TO_STATION reach the station; the codes the station
# sends land in $E2E_FROM_STATION and, with their arrival times, in
# $E2E_FROM_TIMES (lines "SECONDS HEX").
e2e_start_pty_peer() {
  command -v python3 >/dev/null || e2e_fail "python3 is needed for the pty peer"
  E2E_TTY=$E2E_WORK/tty
  E2E_TO_STATION=$E2E_WORK/to-station
  E2E_FROM_STATION=$E2E_WORK/from-station
  E2E_FROM_TIMES=$E2E_WORK/from-station-times
  [[ -p $E2E_TO_STATION ]] || mkfifo "$E2E_TO_STATION"
  python3 "$KENBEY_SOURCE_DIR/tests/e2e/pty_peer.py" "$E2E_TTY" "$E2E_TO_STATION" \
    "$E2E_FROM_STATION" "$E2E_FROM_TIMES" &
  E2E_PEER_PID=$!
  local _
  for _ in $(seq 50); do [[ -L $E2E_TTY ]] && return 0; sleep 0.1; done
  e2e_fail "the pty peer did not start"
}

# e2e_wait_receive_mode DIR: wait until the day's log in DIR holds the
# receive banner.  Codes that come before receive mode has cleared its ring
# are lost, as they were on the PC-98, so tests send only after it.
e2e_wait_receive_mode() {
  local _
  for _ in $(seq 300); do
    grep -qs "RX MODE" "$1"/[0-9]*.log && return 0
    sleep 0.1
  done
  e2e_fail "receive mode did not begin"
}

# e2e_log_file DIR: the day's log in DIR (empty until there is one).
e2e_log_file() { ls "$1"/[0-9][0-9][0-9][0-9][0-9][0-9].log 2>/dev/null | head -n 1; }

# e2e_log_text DIR: the day's log in DIR, its line ends as lines.
e2e_log_text() { tr -d '\r' <"$(e2e_log_file "$1")"; }

# e2e_log_ends_sent DIR WHAT: a station ended by a signal while it sent
# WHAT left the log ending with what went out and the stop banner.
e2e_log_ends_sent() {
  local last
  last=$(e2e_log_text "$1" | grep -v '^$' | tail -n 2)
  grep -qF "$2" <<<"$last" || e2e_fail "${2%% *}: the log does not end with what was sent: '$last'"
  grep -q "STOP" <<<"$last" || e2e_fail "${2%% *}: no stop banner at the log's end: '$last'"
}

# e2e_rx_banners DIR: how many receive banners the day's log in DIR holds.
e2e_rx_banners() { grep -c "RX MODE" "$(e2e_log_file "$1")" 2>/dev/null || true; }

# e2e_rx_banners_above DIR N: whether it holds more than N.
e2e_rx_banners_above() { (($(e2e_rx_banners "$1") > $2)); }

# e2e_wait_bytes FILE HEX [SECONDS]: until FILE (what a far end received)
# holds the bytes HEX (hex digits without blanks); 1 if it never does.
e2e_wait_bytes() {
  local end=$((SECONDS + ${3:-30}))
  while ((SECONDS <= end)); do
    od -An -v -tx1 "$1" 2>/dev/null | tr -d ' \n' | grep -q "$2" && return 0
    sleep 0.1
  done
  return 1
}

# What the station has sent so far, as hex digits without blanks.
e2e_sent_hex() { od -An -v -tx1 "$E2E_FROM_STATION" 2>/dev/null | tr -d ' \n'; }

# Forget what the station has sent so far.
e2e_sent_clear() { : >"$E2E_FROM_STATION"; : >"$E2E_FROM_TIMES"; }
