// A PTT that records each keying and unkeying with its machine time, and a
// fake rig's dial that a test turns as CAT would read it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/tu/ptt.h"
#include "pc98/host_interfaces.h"

namespace kenbey_test {

class TimedPtt : public host::Ptt {
 public:
  TimedPtt(pc98::HostClock& clock, std::vector<std::pair<bool, int64_t>>& events)
      : clock_(clock), events_(events) {}
  bool set(bool on, std::string&) override {
    events_.emplace_back(on, clock_.now_ns());
    return true;
  }
  int64_t dial_hz() const override { return dial; }
  int64_t dial = 0;  // Hz, 0 unknown

 private:
  pc98::HostClock& clock_;
  std::vector<std::pair<bool, int64_t>>& events_;
};

}  // namespace kenbey_test
