#include "host/real_clock.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "host/signals.h"

namespace host {

namespace {

constexpr size_t kMaxSources = 8;

// A sleep in the kernel overshoots by tens to hundreds of microseconds; the
// machine's short timed loops (io_delay's 20 microseconds) would last many
// times their length.  Waits this short are spun out instead, as the CPU's
// own delay loops were.
constexpr int64_t kSpinBelowNs = 300'000;

// Events of the epoll set until the timeout, as epoll_wait with a timeout in
// nanoseconds (the tick needs better than its milliseconds).  A kernel
// without epoll_pwait2 (before 5.11), or one whose sandbox refuses the call
// (EPERM under a seccomp profile that does not list it), sleeps in ppoll on
// the epoll set's own descriptor, which polls none of the devices.
int wait_for_events(int epoll_fd, epoll_event* events, int size, const timespec& timeout) {
  static bool without_pwait2 = false;
  if (!without_pwait2) {
    int ready = epoll_pwait2(epoll_fd, events, size, &timeout, nullptr);
    if (ready >= 0 || errno == EINTR) return ready;
    without_pwait2 = true;
  }
  pollfd set{epoll_fd, POLLIN, 0};
  int ready = ppoll(&set, 1, &timeout, nullptr);
  return ready <= 0 ? ready : epoll_wait(epoll_fd, events, size, 0);
}

}  // namespace

RealClock::RealClock() {
  // Wake-ups as close to the deadline as the kernel can make them (the
  // default slack of 50 microseconds would be the tick's jitter).
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd_ < 0) {
    std::perror("kenbey: epoll_create1");
    std::abort();
  }
  watches_.push_back(Watch{});   // slot 0: the signal pipe
}

RealClock::~RealClock() { close(epoll_fd_); }

int64_t monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int64_t RealClock::now_ns() { return monotonic_ns(); }

int64_t RealClock::epoch_seconds() { return static_cast<int64_t>(time(nullptr)); }

void RealClock::add_source(WaitSource* source) {
  if (watches_.size() <= kMaxSources) watches_.push_back(Watch{source, -1});
}

// A descriptor that a source no longer wants watched (closed, or input
// taken but not yet read) leaves the set; a wanted one is added when it is
// not there yet, so that an idle wait makes no system call for the set.  One
// closed and opened again under the same number between two waits has left
// the set with the close: the source's count of opens tells, and one that
// does not count is added at every wait ("exists" costs no poll).
void RealClock::watch_current_descriptors() {
  int wanted[kMaxSources + 1];
  int64_t opens[kMaxSources + 1];
  for (size_t slot = 0; slot < watches_.size(); ++slot) {
    wanted[slot] = slot == 0 ? signal_fd() : watches_[slot].source->wait_fd();
    opens[slot] = slot == 0 ? 0 : watches_[slot].source->opens();   // the pipe stays
  }
  for (size_t slot = 0; slot < watches_.size(); ++slot) {
    Watch& watch = watches_[slot];
    if (watch.fd < 0 || (watch.fd == wanted[slot] && watch.opens == opens[slot])) continue;
    epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, watch.fd, nullptr);   // gone already if closed
    watch.fd = -1;
  }
  for (size_t slot = 0; slot < watches_.size(); ++slot) {
    const bool counted = opens[slot] >= 0;
    if (wanted[slot] < 0 || (watches_[slot].fd == wanted[slot] && counted)) continue;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u32 = static_cast<uint32_t>(slot);
    // A file that epoll cannot watch (a regular file) is read at the yield
    // points only, as it would always poll ready.
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wanted[slot], &event) == 0 || errno == EEXIST) {
      watches_[slot].fd = wanted[slot];
      watches_[slot].opens = opens[slot];
    }
  }
}

// A forced end is checked only here: the waits are where the station rests
// between its platform calls, never inside the machine's file writes.
void RealClock::wait_until(int64_t deadline_ns) {
  ++waits;
  int64_t now = now_ns();
  check_forced_end(now);
  for (size_t slot = 1; slot < watches_.size(); ++slot) {
    WaitSource* source = watches_[slot].source;
    int64_t wake_by = source->wake_by_ns();
    if (wake_by <= now) {
      source->due();
      wake_by = source->wake_by_ns();
    }
    deadline_ns = std::min(deadline_ns, wake_by);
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
  watch_current_descriptors();
  timespec timeout{static_cast<time_t>(left / 1'000'000'000),
                   static_cast<long>(left % 1'000'000'000)};
  epoll_event events[kMaxSources + 1];
  int ready = wait_for_events(epoll_fd_, events, static_cast<int>(watches_.size()), timeout);
  if (ready < 0) return;   // a signal (EINTR): nothing known of the descriptors
  // All that are ready come in one return (the events have room for every
  // slot): the rest were watched and stayed quiet.
  bool was_ready[kMaxSources + 1] = {};
  for (int i = 0; i < ready; ++i) {
    const uint32_t slot = events[i].data.u32;
    if (slot >= watches_.size()) continue;
    was_ready[slot] = true;
    // epoll's event bits are poll()'s.
    const auto revents = static_cast<short>(events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP));
    if (slot == 0) drain_signal_pipe();
    else watches_[slot].source->ready(revents);
  }
  for (size_t slot = 1; slot < watches_.size(); ++slot)
    if (!was_ready[slot] && watches_[slot].fd >= 0) watches_[slot].source->quiet();
  if (ready == 0) return;   // the deadline
  ++woken_by_input;
  check_forced_end(now_ns());   // a stop that has waited long enough ends here
}

}  // namespace host
