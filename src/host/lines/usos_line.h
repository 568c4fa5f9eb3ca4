// Unshift on space for the receive path, around whichever line is in use.
//
// Most RTTY programs send on the assumption that the receiver returns to
// letters after a space: after "599 " they send "TU" without a letters
// shift.  The station keeps its case over a space, as the teleprinters did.
// With unshift on, this line follows the sender's case in the codes it
// passes on, and after a space received in figures it hands the 8251A a
// letters shift before the next code, unless that code is itself a shift.
// Nothing else changes: sending, the controls and the line's notices go
// straight through.
//
// Pacing: the injected shift takes one receive slot of the 8251A, and the
// code behind it waits here (at most one ever does).  The 8251A takes a
// waiting code a single-stop frame (7 bits) after the previous one was due,
// half a bit sooner than a character lasts on the air (7.5 bits), so the
// delay is caught up within 15 characters of the sender's text.
#pragma once

#include <cstdint>

#include "pc98/host_interfaces.h"

namespace host {

class UsosLine : public pc98::Line {
 public:
  static constexpr uint8_t kLetters = 0x1F;
  static constexpr uint8_t kFigures = 0x1B;
  static constexpr uint8_t kSpace = 0x04;

  UsosLine(pc98::Line& inner, bool enabled) : inner_(inner), enabled_(enabled) {}

  void set_enabled(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }
  pc98::Line& inner() { return inner_; }

  void send(uint8_t code) override { inner_.send(code); }
  void set_controls(bool tx_enable, bool rts, bool dtr, bool rx_enable) override;
  bool cs() override { return inner_.cs(); }
  bool dsr() override { return inner_.dsr(); }
  bool receive(pc98::ReceivedCode& out) override;
  void poll() override { inner_.poll(); }
  int64_t next_due_ns() override;
  std::string take_notice() override { return inner_.take_notice(); }

 private:
  void follow(uint8_t code);

  pc98::Line& inner_;
  bool enabled_;
  bool receiving_ = false;
  bool figures_ = false;         // the sender's case, as the codes passed on show it
  bool after_space_ = false;     // the last code was a space received in figures
  bool holding_ = false;         // `held_` waits behind an injected letters shift
  pc98::ReceivedCode held_;
};

}  // namespace host
