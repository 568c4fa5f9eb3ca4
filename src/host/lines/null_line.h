// port=null: a line to nothing.  Codes go nowhere (at the line's pace, which
// the 8251A model keeps), nothing ever arrives; CS stays on so that the
// station can send, DSR off as no terminal unit is there.
#pragma once

#include "pc98/host_interfaces.h"

namespace host {

class NullLine : public pc98::Line {
 public:
  void send(uint8_t) override {}
  void set_controls(bool, bool, bool, bool) override {}
  bool cs() override { return true; }
  bool dsr() override { return false; }
  bool receive(pc98::ReceivedCode&) override { return false; }
};

}  // namespace host
