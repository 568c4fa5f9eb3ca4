// The PC-9801 calendar clock (uPD1990A behind the BIOS, INT 1Ch AH = 00h):
// a 6-byte reading of the time from the machine's clock, on local time or,
// when the operator sets it so, on UTC (the DOS clock follows it).
//   byte 0 year, two BCD digits
//   byte 1 month as a plain number (1-12) in the upper nibble, weekday (0
//          Sunday) in the lower
//   bytes 2-5 day, hour, minute, second, BCD
#pragma once

#include <cstdint>
#include <ctime>

#include "pc98/host_interfaces.h"

namespace pc98 {

class Calendar {
 public:
  explicit Calendar(HostClock& clock) : clock_(clock) {}
  void read(uint8_t out[6]) const;
  // The reading for a given time, for the tests of the conversion.
  static void reading_for(int64_t epoch_seconds, uint8_t out[6], bool utc = false);

  // The zone the calendar is set to: UTC, or the host's local time.
  void set_utc(bool utc) { utc_ = utc; }
  bool utc() const { return utc_; }
  // Seconds since the epoch as the calendar's date and time; false when the
  // time cannot be shown.
  bool civil_time(int64_t epoch_seconds, struct tm& out) const;
  static bool civil_time(int64_t epoch_seconds, bool utc, struct tm& out);

 private:
  HostClock& clock_;
  bool utc_ = false;
};

}  // namespace pc98
