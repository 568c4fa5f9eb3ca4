# The UART shim (uart_shim.c) built for a test, sourced after lib.sh: a pty
# that answers the modem-control ioctls as a UART would, every change of
# RTS and DTR told in a file of $UART_SHIM_LINES named by the pts number.
# Skips the test where no C compiler is at hand.
#
#   . "$(dirname "$0")/uart_shim.sh"
#   e2e_start_in DIR env LD_PRELOAD="$UART_SHIM" UART_SHIM_DIR="$UART_SHIM_LINES" ... KENBEY ...

command -v cc >/dev/null || {
  e2e_skip "no C compiler for the UART shim"
}
UART_SHIM=$E2E_WORK/uart_shim.so
UART_SHIM_LINES=$E2E_WORK/lines
cc -shared -fPIC -O2 -o "$UART_SHIM" "$KENBEY_SOURCE_DIR/tests/e2e/uart_shim.c" -ldl ||
  e2e_fail "the UART shim did not build"
mkdir -p "$UART_SHIM_LINES"
