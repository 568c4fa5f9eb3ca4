// The PC-9801 calendar clock (uPD1990A behind the BIOS, INT 1Ch AH = 00h):
// a 6-byte reading of local time from the machine's clock.
//   byte 0 year, two BCD digits
//   byte 1 month as a plain number (1-12) in the upper nibble, weekday (0
//          Sunday) in the lower
//   bytes 2-5 day, hour, minute, second, BCD
#pragma once

#include <cstdint>

#include "pc98/host_interfaces.h"

namespace pc98 {

class Calendar {
 public:
  explicit Calendar(HostClock& clock) : clock_(clock) {}
  void read(uint8_t out[6]) const;
  // The reading for a given time, for the tests of the conversion.
  static void reading_for(int64_t epoch_seconds, uint8_t out[6]);

 private:
  HostClock& clock_;
};

}  // namespace pc98
