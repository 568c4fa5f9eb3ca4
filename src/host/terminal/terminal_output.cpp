#include "host/terminal/terminal_output.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace host {

namespace {

// Large enough for many full frames; the kernel may allow less.
constexpr int kPipeBytes = 1 << 20;

}  // namespace

TerminalOutput::~TerminalOutput() { finish(0); }   // the write end closed by then

int TerminalOutput::start(int terminal_fd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  const int terminal = fcntl(terminal_fd, F_DUPFD_CLOEXEC, 3);
  if (terminal < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return -1;
  }
  copy_ = std::make_shared<Copy>();
  copy_->read_fd = fds[0];
  copy_->terminal_fd = terminal;
  fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes);
  const int capacity = fcntl(fds[1], F_GETPIPE_SZ);
  capacity_ = capacity > 0 ? static_cast<size_t>(capacity) : 65536;
  room_limit_ = capacity_ / 4;
  thread_ = std::thread(copy, copy_);
  return fds[1];
}

size_t TerminalOutput::backlog() const {
  if (!copy_ || copy_->done.load()) return 0;
  int queued = 0;
  if (ioctl(copy_->read_fd, FIONREAD, &queued) != 0) queued = 0;
  return static_cast<size_t>(queued) + copy_->in_hand.load(std::memory_order_relaxed);
}

void TerminalOutput::copy(std::shared_ptr<Copy> c) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(c->read_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;   // the write end closed
    c->in_hand.store(static_cast<size_t>(n), std::memory_order_relaxed);
    for (ssize_t at = 0; at < n;) {
      const ssize_t w = write(c->terminal_fd, buffer + at, static_cast<size_t>(n - at));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;   // the terminal is gone: what it would have shown goes
      at += w;
      c->in_hand.store(static_cast<size_t>(n - at), std::memory_order_relaxed);
    }
    c->in_hand.store(0, std::memory_order_relaxed);
  }
  ::close(c->terminal_fd);
  ::close(c->read_fd);
  c->done.store(true);
}

void TerminalOutput::finish(int timeout_ms) {
  if (!thread_.joinable()) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!copy_->done.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (copy_->done.load()) {
    thread_.join();
  } else {
    // Blocked on a terminal that reads nothing: it ends with the program.
    thread_.detach();
  }
}

}  // namespace host
