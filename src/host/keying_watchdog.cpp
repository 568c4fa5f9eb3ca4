#include "host/keying_watchdog.h"

#include <chrono>

#include "host/real_clock.h"
#include "host/signals.h"

namespace host {

KeyingWatchdog::~KeyingWatchdog() {
  stopping_.store(true);
  if (thread_.joinable()) thread_.join();
}

void KeyingWatchdog::start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { run(); });
}

bool KeyingWatchdog::watch(WatchedKeying* keying) {
  for (std::atomic<WatchedKeying*>& slot : slots_) {
    WatchedKeying* empty = nullptr;
    if (slot.compare_exchange_strong(empty, keying)) return true;
  }
  return false;
}

void KeyingWatchdog::unwatch(WatchedKeying* keying) {
  for (std::atomic<WatchedKeying*>& slot : slots_) {
    WatchedKeying* expected = keying;
    slot.compare_exchange_strong(expected, nullptr);
  }
  wait_out(keying);
}

void KeyingWatchdog::wait_out(WatchedKeying* keying) {
  // A check under way finishes in a few system calls.
  while (in_check_.load() == keying) std::this_thread::yield();
}

void KeyingWatchdog::check_now(int64_t now_ns) {
  const bool stop = stop_requested() && !unkeyed_for_stop_;
  for (std::atomic<WatchedKeying*>& slot : slots_) {
    WatchedKeying* keying = slot.load();
    if (keying == nullptr) continue;
    in_check_.store(keying);
    // Taken again: unwatch() may have emptied the slot meanwhile.
    if (slot.load() == keying) {
      if (stop) keying->watchdog_unkey();
      else keying->watchdog_check(now_ns);
    }
    in_check_.store(nullptr);
  }
  if (stop) unkeyed_for_stop_ = true;
  passes_.fetch_add(1, std::memory_order_release);
}

bool KeyingWatchdog::armed() const {
  if (stop_requested()) return true;
  for (const std::atomic<WatchedKeying*>& slot : slots_) {
    const WatchedKeying* keying = slot.load();
    if (keying != nullptr && keying->watchdog_armed()) return true;
  }
  return false;
}

void KeyingWatchdog::run() {
  while (!stopping_.load()) {
    const int64_t now = monotonic_ns();
    check_now(now);
    check_stuck_end(now, stuck_end_ns_);
    // A line keyed while the thread sleeps long has its deadline a second
    // on at the soonest: the long sleep ends well before it.
    const int64_t interval = armed() ? kIntervalNs : kIdleIntervalNs;
    std::this_thread::sleep_for(std::chrono::nanoseconds(interval));
  }
}

}  // namespace host
