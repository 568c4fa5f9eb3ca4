# A PulseAudio server of the test's own, with a null sink as its sound card,
# on a socket in E2E_WORK; sourced after lib.sh.  Programs started after
# sound_server_start (tmux sessions included) find it through PULSE_SERVER.
# Only the server started here is ever ended, by its pid.
#
#   sound_server_start || e2e_skip "..."
#   sound_server_stop      # the "sound server killed" of a test
#   sound_server_start     # back, on the same socket

SOUND_SERVER_DIR=$E2E_WORK/pulse
SOUND_SERVER_PID=""

sound_server_start() {
  command -v pulseaudio >/dev/null 2>&1 || return 1
  mkdir -p "$SOUND_SERVER_DIR/runtime"
  chmod 700 "$SOUND_SERVER_DIR" "$SOUND_SERVER_DIR/runtime"
  HOME=$SOUND_SERVER_DIR PULSE_RUNTIME_PATH=$SOUND_SERVER_DIR/runtime \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    -L "module-native-protocol-unix socket=$SOUND_SERVER_DIR/native auth-anonymous=1" \
    -L "module-null-sink sink_name=kenbey_test" \
    >"$SOUND_SERVER_DIR/log" 2>&1 &
  SOUND_SERVER_PID=$!
  export PULSE_SERVER=unix:$SOUND_SERVER_DIR/native
  local _
  for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 && return 0
    kill -0 "$SOUND_SERVER_PID" 2>/dev/null || break
    sleep 0.1
  done
  sound_server_stop
  return 1
}

sound_server_stop() {
  [[ -n $SOUND_SERVER_PID ]] || return 0
  kill "$SOUND_SERVER_PID" 2>/dev/null
  wait "$SOUND_SERVER_PID" 2>/dev/null
  SOUND_SERVER_PID=""
}
