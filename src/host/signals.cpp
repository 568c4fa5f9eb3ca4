#include "host/signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace host {

namespace {

int pipe_read = -1;
int pipe_write = -1;
volatile sig_atomic_t stop_signal_number = 0;
volatile sig_atomic_t resize_pending = 0;
int64_t stop_seen_ns = -1;        // when the main thread first saw the request
ForcedEndHook forced_end_hook = nullptr;

void wake_pipe() {
  if (pipe_write < 0) return;
  int saved = errno;
  char byte = 1;
  // A full pipe already wakes the wait: the lost byte does not matter.
  [[maybe_unused]] ssize_t n = write(pipe_write, &byte, 1);
  errno = saved;
}

void on_signal(int number) {
  if (number == SIGWINCH) {
    resize_pending = 1;
  } else if (stop_signal_number == 0) {
    stop_signal_number = number;
  }
  wake_pipe();
}

}  // namespace

void install_signal_handlers() {
  if (pipe_read < 0) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      pipe_read = fds[0];
      pipe_write = fds[1];
    }
  }
  struct sigaction action{};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;   // a blocked wait returns with EINTR
  for (int number : {SIGTERM, SIGHUP, SIGINT, SIGWINCH}) sigaction(number, &action, nullptr);
  // A peer that goes away must give an error, not end the program.
  signal(SIGPIPE, SIG_IGN);
}

int signal_fd() { return pipe_read; }

void drain_signal_pipe() {
  if (pipe_read < 0) return;
  char buffer[64];
  while (read(pipe_read, buffer, sizeof buffer) > 0) {
  }
}

bool stop_requested() { return stop_signal_number != 0; }
int stop_signal() { return stop_signal_number; }

bool take_resize() {
  if (!resize_pending) return false;
  resize_pending = 0;
  return true;
}

void set_forced_end_hook(ForcedEndHook hook) { forced_end_hook = hook; }

void check_forced_end(int64_t monotonic_now_ns) {
  if (stop_signal_number == 0) return;
  if (stop_seen_ns < 0) {
    stop_seen_ns = monotonic_now_ns;
    return;
  }
  if (monotonic_now_ns - stop_seen_ns < kStopGraceNs) return;
  int status = 128 + stop_signal_number;
  if (forced_end_hook) forced_end_hook(status);
  _exit(status);
}

void simulate_signal(int signal_number) { on_signal(signal_number); }

void reset_signals_for_test() {
  stop_signal_number = 0;
  resize_pending = 0;
  stop_seen_ns = -1;
  drain_signal_pipe();
}

}  // namespace host
