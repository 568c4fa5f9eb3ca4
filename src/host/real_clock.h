// The machine's clock in the program: monotonic time, and a wait that sleeps
// in ppoll() until the deadline, a key, line input or a signal.  Waits
// shorter than a few hundred microseconds are spun out: a kernel sleep would
// overshoot them many times over.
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
  int64_t now_ns() override;
  int64_t epoch_seconds() override;
  void wait_until(int64_t deadline_ns) override;

  void add_source(WaitSource* source);

  // How many waits there were and how many ended early for input (the idle
  // benchmark reads them).
  uint64_t waits = 0;
  uint64_t woken_by_input = 0;

 private:
  std::vector<WaitSource*> sources_;
};

}  // namespace host
