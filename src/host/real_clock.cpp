#include "host/real_clock.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/prctl.h>

#include "host/signals.h"

namespace host {

namespace {

constexpr size_t kMaxSources = 8;

// A sleep in the kernel overshoots by tens to hundreds of microseconds; the
// machine's short timed loops (io_delay's 20 microseconds) would last many
// times their length.  Waits this short are spun out instead, as the CPU's
// own delay loops were.
constexpr int64_t kSpinBelowNs = 300'000;

}  // namespace

RealClock::RealClock() {
  // Wake-ups as close to the deadline as the kernel can make them (the
  // default slack of 50 microseconds would be the tick's jitter).
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

int64_t monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int64_t RealClock::now_ns() { return monotonic_ns(); }

int64_t RealClock::epoch_seconds() { return static_cast<int64_t>(time(nullptr)); }

void RealClock::add_source(WaitSource* source) {
  if (sources_.size() < kMaxSources) sources_.push_back(source);
}

// A forced end is checked only here: the waits are where the station rests
// between its platform calls, never inside the machine's file writes.
void RealClock::wait_until(int64_t deadline_ns) {
  ++waits;
  int64_t now = now_ns();
  check_forced_end(now);
  pollfd fds[kMaxSources + 1];
  WaitSource* owners[kMaxSources + 1] = {};
  nfds_t count = 0;
  if (signal_fd() >= 0) fds[count++] = pollfd{signal_fd(), POLLIN, 0};
  for (WaitSource* source : sources_) {
    deadline_ns = std::min(deadline_ns, source->wake_by_ns());
    int fd = source->wait_fd();
    if (fd < 0) continue;
    owners[count] = source;
    fds[count++] = pollfd{fd, POLLIN, 0};
  }
  // A stop request must get its forced end even when nothing else is due.
  if (stop_requested()) deadline_ns = std::min(deadline_ns, now + kStopGraceNs / 4);
  if (deadline_ns <= now) return;
  int64_t left = deadline_ns - now;
  if (left < kSpinBelowNs) {
    while (now_ns() < deadline_ns) {
    }
    return;
  }
  timespec timeout{static_cast<time_t>(left / 1'000'000'000),
                   static_cast<long>(left % 1'000'000'000)};
  int ready = ppoll(fds, count, &timeout, nullptr);
  if (ready <= 0) return;   // the deadline, or a signal (EINTR)
  ++woken_by_input;
  for (nfds_t i = 0; i < count; ++i) {
    if (!fds[i].revents) continue;
    if (owners[i]) owners[i]->ready(fds[i].revents);
    else drain_signal_pipe();
  }
  check_forced_end(now_ns());   // a stop that has waited long enough ends here
}

}  // namespace host
