#include "host/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace host {

namespace {

int pipe_read = -1;
int pipe_write = -1;
volatile sig_atomic_t stop_signal_number = 0;
volatile sig_atomic_t resize_pending = 0;
int64_t stop_seen_ns = -1;        // when the main thread first saw the request
ForcedEndHook forced_end_hook = nullptr;
std::atomic<StuckEndHook> stuck_end_hook{nullptr};
int64_t stop_seen_by_watchdog_ns = -1;   // the watchdog's thread's own

// The keying lines, read by the crash handler: plain atomics, no locks.
struct KeyingLine {
  // -1 marks a free slot; the other fields mean something only while this holds a descriptor.
  std::atomic<int> fd{-1};
  std::atomic<int> bits{0};
  std::atomic<PortRestore> restore{nullptr};
  std::atomic<const void*> saved{nullptr};
  std::atomic<const char*> unkey_text{nullptr};
};
constexpr int kKeyingLines = 8;
KeyingLine keying_lines[kKeyingLines];
std::atomic<int> crash_stderr{-1};
char crash_stderr_file[4096] = {};   // written only while crash_stderr is -1

constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
// Same order as kCrashSignals, so one index finds both a signal and its earlier action.
struct sigaction previous_crash_action[sizeof kCrashSignals / sizeof kCrashSignals[0]];

// A terminal that reads nothing must not hold the crash up: a moment for
// room, then the text or nothing.
void write_text(int fd, const char* text) {
  size_t n = 0;
  while (text[n] != '\0') ++n;
  pollfd ready{fd, POLLOUT, 0};
  if (poll(&ready, 1, 100) != 1 || !(ready.revents & POLLOUT)) return;
  [[maybe_unused]] ssize_t written = write(fd, text, n);
}

void on_crash(int number) {
  unkey_in_crash();
  const int saved = crash_stderr.load();
  if (saved >= 0) {
    struct stat st{};
    if (crash_stderr_file[0] != '\0' && fstat(STDERR_FILENO, &st) == 0 && st.st_size == 0)
      unlink(crash_stderr_file);
    dup2(saved, STDERR_FILENO);
  }
  write_text(STDERR_FILENO, "kenbey: crashed; the transmitter's keying lines were dropped\n");
  // Die as the signal would have: the handler that was there before (the
  // default, or a sanitizer's report) takes the signal again.
  for (size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i)
    if (kCrashSignals[i] == number) sigaction(number, &previous_crash_action[i], nullptr);
  raise(number);
}

void wake_pipe() {
  if (pipe_write < 0) return;
  // The handler may interrupt code about to read errno, which the write could change.
  int saved = errno;
  char byte = 1;
  // A full pipe already wakes the wait: the lost byte does not matter.
  [[maybe_unused]] ssize_t n = write(pipe_write, &byte, 1);
  errno = saved;
}

void on_signal(int number) {
  if (number == SIGWINCH) {
    resize_pending = 1;
  } else {
    // The keying lines first, whatever the machine's thread is doing; the
    // lines raise none again once a stop is asked, and the keying's
    // watchdog unkeys the other routes (a CAT radio).
    const int saved = errno;
    drop_keying_lines();
    errno = saved;
    if (stop_signal_number == 0) stop_signal_number = number;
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
  for (int number : kStopSignals) sigaction(number, &action, nullptr);
  sigaction(SIGWINCH, &action, nullptr);
  // A peer that goes away, or a file grown past its limit, must give an
  // error, not end the program.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);

  static bool crash_handlers_installed = false;  // the previous handlers are kept once
  // A second pass would save on_crash as its own predecessor, and a crash would then re-enter it
  // instead of ending the process.
  if (crash_handlers_installed) return;
  crash_handlers_installed = true;
  struct sigaction crash{};
  crash.sa_handler = on_crash;
  sigemptyset(&crash.sa_mask);
  // SA_NODEFER leaves the signal unblocked, so the raise in on_crash takes effect at once;
  // SA_RESETHAND keeps a second fault of the same kind from re-entering the handler.
  crash.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i)
    sigaction(kCrashSignals[i], &crash, &previous_crash_action[i]);
}

// Returns false when all eight slots are taken. The saved pointer is stored, not copied, so its
// target must outlive the registration.
bool add_keying_line(int fd, int bits, PortRestore restore, const void* saved) {
  for (KeyingLine& line : keying_lines) {
    int expected = -1;
    if (line.fd.load() != -1) continue;
    line.bits.store(bits);
    line.restore.store(restore);
    line.saved.store(saved);
    line.unkey_text.store(nullptr);
    // The descriptor is published last, so a crash in between never sees a half-filled slot.
    if (line.fd.compare_exchange_strong(expected, fd)) return true;
  }
  return false;
}

// Takes a slot from the same table, with zero bits so that drop_keying_lines clears nothing on it.
// The text must stay valid until the slot is removed.
bool add_unkey_command(int fd, const char* text) {
  for (KeyingLine& line : keying_lines) {
    int expected = -1;
    if (line.fd.load() != -1) continue;
    line.bits.store(0);
    line.restore.store(nullptr);
    line.saved.store(nullptr);
    line.unkey_text.store(text);
    if (line.fd.compare_exchange_strong(expected, fd)) return true;
  }
  return false;
}

// Frees every slot holding this descriptor. Call it before closing, or a crash could act on an
// unrelated file that reuses the number.
void remove_keying_line(int fd) {
  for (KeyingLine& line : keying_lines) {
    int expected = fd;
    line.fd.compare_exchange_strong(expected, -1);
  }
}

void drop_keying_lines() {
  for (KeyingLine& line : keying_lines) {
    const int fd = line.fd.load();
    int bits = line.bits.load();
    // TIOCMBIC clears just the given modem bits and leaves the others as they are.
    if (fd >= 0) ioctl(fd, TIOCMBIC, &bits);
  }
}

void unkey_in_crash() {
  drop_keying_lines();
  for (KeyingLine& line : keying_lines) {
    const int fd = line.fd.load();
    const char* text = line.unkey_text.load();
    if (fd < 0 || text == nullptr) continue;
    size_t n = 0;
    while (text[n] != '\0') ++n;
    // Never waits: a connection whose peer reads nothing must not hold
    // the crash up.
    [[maybe_unused]] ssize_t sent = send(fd, text, n, MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  for (KeyingLine& line : keying_lines) {
    const int fd = line.fd.load();
    const PortRestore restore = line.restore.load();
    if (fd >= 0 && restore) restore(fd, line.saved.load());
  }
}

void set_crash_stderr(int fd, const char* file) {
  // Withdrawn first, so a crash during the copy ignores the half-written name.
  crash_stderr.store(-1);
  size_t n = 0;
  if (file)
    for (; file[n] != '\0' && n + 1 < sizeof crash_stderr_file; ++n) crash_stderr_file[n] = file[n];
  crash_stderr_file[n] = '\0';
  crash_stderr.store(fd);
}

int signal_fd() { return pipe_read; }

void drain_signal_pipe() {
  if (pipe_read < 0) return;
  char buffer[64];
  // Ends when the empty non-blocking pipe makes read return -1; a blocking pipe would hang here.
  while (read(pipe_read, buffer, sizeof buffer) > 0) {
  }
}

bool stop_requested() { return stop_signal_number != 0; }
int stop_signal() { return stop_signal_number; }

// Several resizes before a call merge into one true result.
bool take_resize() {
  if (!resize_pending) return false;
  resize_pending = 0;
  return true;
}

void set_forced_end_hook(ForcedEndHook hook) { forced_end_hook = hook; }

void check_forced_end(int64_t monotonic_now_ns) {
  if (stop_signal_number == 0) return;
  if (stop_seen_ns < 0) {
    // The grace period runs from the first check that sees the stop, not from the signal itself.
    stop_seen_ns = monotonic_now_ns;
    return;
  }
  if (monotonic_now_ns - stop_seen_ns < kStopGraceNs) return;
  // The shell convention for death by signal: SIGTERM, 15, gives 143.
  int status = 128 + stop_signal_number;
  if (forced_end_hook) forced_end_hook(status);
  _exit(status);
}

void set_stuck_end_hook(StuckEndHook hook) { stuck_end_hook.store(hook); }

void check_stuck_end(int64_t monotonic_now_ns, int64_t limit_ns) {
  const int number = stop_signal_number;
  if (number == 0) {
    stop_seen_by_watchdog_ns = -1;
    return;
  }
  if (stop_seen_by_watchdog_ns < 0) stop_seen_by_watchdog_ns = monotonic_now_ns;
  if (monotonic_now_ns - stop_seen_by_watchdog_ns < limit_ns) return;
  unkey_in_crash();
  if (StuckEndHook hook = stuck_end_hook.load()) hook();
  const int saved = crash_stderr.load();
  if (saved >= 0) dup2(saved, STDERR_FILENO);
  write_text(STDERR_FILENO, "kenbey: ended by the signal; the station did not answer it\n");
  _exit(128 + number);
}

void simulate_signal(int signal_number) { on_signal(signal_number); }

void reset_signals_for_test() {
  stop_signal_number = 0;
  resize_pending = 0;
  // A leftover time would make the next stop look overdue and end the process early.
  stop_seen_ns = -1;
  drain_signal_pipe();
}

}  // namespace host
