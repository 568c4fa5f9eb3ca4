#include "host/lines/usos_line.h"

namespace host {

void UsosLine::set_controls(bool tx_enable, bool rts, bool dtr, bool rx_enable) {
  // The station starts each reception in letters: so does the sender's case here.
  if (rx_enable && !receiving_) {
    figures_ = false;
    after_space_ = false;
  }
  receiving_ = rx_enable;
  inner_.set_controls(tx_enable, rts, dtr, rx_enable);
}

void UsosLine::follow(uint8_t code) {
  code &= 0x1F;
  if (code == kFigures) figures_ = true;
  else if (code == kLetters) figures_ = false;
  after_space_ = code == kSpace && figures_;
}

bool UsosLine::receive(pc98::ReceivedCode& out) {
  if (holding_) {
    holding_ = false;
    out = held_;
    follow(out.code);
    return true;
  }
  pc98::ReceivedCode code;
  if (!inner_.receive(code)) return false;
  const uint8_t k = code.code & 0x1F;
  if (enabled_ && after_space_ && k != kLetters && k != kFigures) {
    held_ = code;
    holding_ = true;
    out = pc98::ReceivedCode{kLetters, false};
    follow(kLetters);
    return true;
  }
  out = code;
  follow(k);
  return true;
}

int64_t UsosLine::next_due_ns() {
  // A held code is due at once: the 8251A takes it when its receiver is free.
  return holding_ ? 0 : inner_.next_due_ns();
}

}  // namespace host
