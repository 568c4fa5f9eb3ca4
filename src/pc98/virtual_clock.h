// A HostClock for tests and benchmarks: time stands still until the machine
// waits, and then jumps to the deadline.  A run that waits twenty seconds takes
// microseconds, the same way every time.
#pragma once

#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>

#include "pc98/host_interfaces.h"

namespace pc98 {

class VirtualClock : public HostClock {
 public:
  // 2026-12-20 10:00:00 local time, a Sunday.
  static int64_t default_epoch() { return local_epoch(2026, 12, 20, 10, 0, 0); }
  static int64_t local_epoch(int year, int month, int day, int hour, int minute, int second) {
    struct tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&t));
  }

  VirtualClock() : epoch_at_zero_(default_epoch()) {}

  int64_t now_ns() override { return now_ns_; }
  int64_t epoch_seconds() override { return epoch_at_zero_ + now_ns_ / 1'000'000'000; }
  void wait_until(int64_t deadline_ns) override {
    ++waits;
    if (deadline_ns <= now_ns_) return;
    if (deadline_ns > limit_ns) {
      now_ns_ = limit_ns;
      throw std::runtime_error("virtual time limit reached at " +
                               std::to_string(limit_ns / 1'000'000'000) +
                               " s: the station waits for something that never comes");
    }
    now_ns_ = deadline_ns;
  }

  // Let time pass without the machine (between test steps).
  void advance(int64_t ns) { now_ns_ += ns; }
  // The wall-clock time that machine time now shows.
  void set_epoch(int64_t epoch_seconds_now) {
    epoch_at_zero_ = epoch_seconds_now - now_ns_ / 1'000'000'000;
  }

  // No wait may go past this machine time; a test that would hang fails.
  int64_t limit_ns = kNever;
  uint64_t waits = 0;

 private:
  int64_t now_ns_ = 0;
  int64_t epoch_at_zero_;
};

}  // namespace pc98
