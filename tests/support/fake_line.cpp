/*
 * Plays the far end of the serial line: injected codes wait in a queue until machine time reaches
 * them, and sent codes and control changes are logged with their times.
 */
#include "support/fake_line.h"

#include <algorithm>

namespace kenbey_test {

void FakeLine::inject(uint8_t code, bool framing_error) {
  inject_at(clock_.now_ns(), code, framing_error);
}

// After a code due at 500, one injected for 300 is also given 500, so the front of the queue is
// always the next one due.
void FakeLine::inject_at(int64_t at_ns, uint8_t code, bool framing_error) {
  // Kept in order of arrival; a code never overtakes an earlier one.
  if (!incoming_.empty()) at_ns = std::max(at_ns, incoming_.back().at_ns);
  pc98::ReceivedCode received;
  received.code = code;
  received.framing_error = framing_error;
  incoming_.push_back({at_ns, received});
}

void FakeLine::inject_codes(const std::vector<uint8_t>& codes) {
  for (uint8_t code : codes) inject(code);
}

std::vector<uint8_t> FakeLine::sent_codes() const {
  std::vector<uint8_t> codes;
  for (const auto& entry : sent) codes.push_back(entry.second);
  return codes;
}

void FakeLine::send(uint8_t code) { sent.emplace_back(clock_.now_ns(), code); }

void FakeLine::set_controls(bool tx_enable, bool rts, bool dtr, bool rx_enable) {
  controls = {tx_enable, rts, dtr, rx_enable};
  control_history.emplace_back(clock_.now_ns(), controls);
}

bool FakeLine::receive(pc98::ReceivedCode& out) {
  // A code that is not yet due stays queued, and out is left untouched.
  if (incoming_.empty() || incoming_.front().at_ns > clock_.now_ns()) return false;
  out = incoming_.front().code;
  incoming_.pop_front();
  return true;
}

int64_t FakeLine::next_due_ns() {
  return incoming_.empty() ? pc98::kNever : incoming_.front().at_ns;
}

}  // namespace kenbey_test
