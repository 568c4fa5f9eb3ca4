// The machine's clock in the program: monotonic time, and a wait that sleeps
// in epoll until the deadline, a key, line input or a signal.  The
// descriptors are registered once and again only when a source's changes: a
// poll() a wait would set up the terminal's and the line's tty poll a
// hundred times a second for the tick alone.  Waits shorter than a few
// hundred microseconds are spun out: a kernel sleep would overshoot them
// many times over.
#pragma once

#include <cstdint>
#include <vector>

#include "host/wait_source.h"
#include "pc98/host_interfaces.h"

namespace host {

// Monotonic nanoseconds (CLOCK_MONOTONIC), safe from any thread.
int64_t monotonic_ns();

class RealClock : public pc98::HostClock {
 public:
  RealClock();
  ~RealClock() override;
  RealClock(const RealClock&) = delete;
  RealClock& operator=(const RealClock&) = delete;

  int64_t now_ns() override;
  int64_t epoch_seconds() override;
  void wait_until(int64_t deadline_ns) override;

  void add_source(WaitSource* source);

  // How many waits there were and how many ended early for input (the idle
  // benchmark reads them).
  uint64_t waits = 0;
  uint64_t woken_by_input = 0;

 private:
  // What is registered for one slot: the signal pipe's (slot 0) or a
  // source's descriptor, -1 for none.
  struct Watch {
    WaitSource* source = nullptr;
    int fd = -1;
    int64_t opens = -1;
  };
  void watch_current_descriptors();
  int sleep_until(int64_t deadline_ns, int64_t now);

  int epoll_fd_ = -1;
  std::vector<Watch> watches_;
};

}  // namespace host
