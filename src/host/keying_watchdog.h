// The keying's watchdog: a thread of its own that unkeys a transmitter when
// the line that keys it has stopped serving it.  The lines (the audio line's
// PTT, the serial line's RTS) run on the machine's thread, which can block
// (a terminal that does not read, a file that does not take its bytes); the
// watchdog waits on nothing the machine's thread can hold.
//
// Every kIntervalNs while a line is keyed (kIdleIntervalNs while none is)
// it asks each watched keying to check itself: a keying
// compares the deadline that its line last gave (through atomics) with the
// time and unkeys with system calls alone, never through a lock the
// machine's thread takes nor station code.  After a stop signal it unkeys
// them all at once, whatever the machine's thread is doing, and ends the
// program if its machine's thread never does (signals.h).
//
// The times are monotonic (the machine's time in the program); tests on a
// virtual clock call check_now() instead of starting the thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "host/signals.h"

namespace host {

class WatchedKeying {
 public:
  virtual ~WatchedKeying() = default;
  // On the watchdog's thread: unkey if the line's deadline has passed.
  virtual void watchdog_check(int64_t now_ns) = 0;
  // On the watchdog's thread: unkey now (the program is being stopped).
  virtual void watchdog_unkey() = 0;
  // On the watchdog's thread: whether the line has handed a deadline (it is
  // keyed, or ending a transmission).
  virtual bool watchdog_armed() const = 0;
};

class KeyingWatchdog {
 public:
  static constexpr int64_t kIntervalNs = 10'000'000;
  // With nothing keyed it looks less often: an idle station wakes little.
  static constexpr int64_t kIdleIntervalNs = 100'000'000;
  static constexpr int kSlots = 4;

  // stuck_end_ns: how long after a stop request the thread ends a program
  // that has not ended (signals.h, check_stuck_end).
  explicit KeyingWatchdog(int64_t stuck_end_ns = kStuckEndNs) : stuck_end_ns_(stuck_end_ns) {}
  // Stops the thread (at most one interval).
  ~KeyingWatchdog();
  KeyingWatchdog(const KeyingWatchdog&) = delete;
  KeyingWatchdog& operator=(const KeyingWatchdog&) = delete;

  // The thread, on the monotonic clock.
  void start();
  // False when every slot is taken.
  bool watch(WatchedKeying* keying);
  // Returns once the thread no longer looks at `keying`.
  void unwatch(WatchedKeying* keying);
  // Returns once a check of `keying` under way has ended (before the
  // descriptor it uses is closed).
  void wait_out(WatchedKeying* keying);

  // One pass of the thread, for tests and for the thread itself.
  void check_now(int64_t now_ns);
  // Whether any watched line is keyed or a stop is under way.
  bool armed() const;
  // How many passes have run (tests wait on it).
  uint64_t passes() const { return passes_.load(std::memory_order_acquire); }

 private:
  void run();

  std::atomic<WatchedKeying*> slots_[kSlots] = {};
  std::atomic<WatchedKeying*> in_check_{nullptr};
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> passes_{0};
  bool unkeyed_for_stop_ = false;   // the thread's own
  int64_t stuck_end_ns_;
  std::thread thread_;
};

}  // namespace host
