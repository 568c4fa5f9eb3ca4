// A Line for tests: records every code the 8251A starts on the wire with its
// machine time, delivers injected codes (with framing-error flags) in order,
// and lets a test set CS and DSR.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "pc98/host_interfaces.h"

namespace kenbey_test {

class FakeLine : public pc98::Line {
 public:
  struct Controls {
    bool tx_enable = false, rts = false, dtr = false, rx_enable = false;
    bool operator==(const Controls&) const = default;
  };

  explicit FakeLine(pc98::HostClock& clock) : clock_(clock) {}

  // A code arrives from the air now / at machine time at_ns.  The 8251A takes
  // them in order, at the sender's pace, while its receiver is on.
  void inject(uint8_t code, bool framing_error = false);
  void inject_at(int64_t at_ns, uint8_t code, bool framing_error = false);
  void inject_codes(const std::vector<uint8_t>& codes);
  size_t pending() const { return incoming_.size(); }
  // A notice the line posts for line 25 at the next yield (several wait
  // their turn, oldest first).
  void post_notice(const std::string& text) { notices_.push_back(text); }

  // The codes sent so far, without their times.
  std::vector<uint8_t> sent_codes() const;

  bool cs_on = true;
  bool dsr_on = false;
  std::vector<std::pair<int64_t, uint8_t>> sent;  // (machine time, code)
  Controls controls;                               // as last set
  std::vector<std::pair<int64_t, Controls>> control_history;
  int polls = 0;

  // pc98::Line
  void send(uint8_t code) override;
  void set_controls(bool tx_enable, bool rts, bool dtr, bool rx_enable) override;
  bool cs() override { return cs_on; }
  bool dsr() override { return dsr_on; }
  bool receive(pc98::ReceivedCode& out) override;
  void poll() override { ++polls; }
  int64_t next_due_ns() override;
  std::string take_notice() override {
    if (notices_.empty()) return {};   // asked at every yield: keep it cheap
    std::string text = std::move(notices_.front());
    notices_.pop_front();
    return text;
  }

 private:
  struct Incoming {
    int64_t at_ns;
    pc98::ReceivedCode code;
  };
  pc98::HostClock& clock_;
  std::deque<Incoming> incoming_;
  std::deque<std::string> notices_;
};

}  // namespace kenbey_test
