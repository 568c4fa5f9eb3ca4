// The radio's CAT interface through hamlib, on a thread of its own.  The
// machine's thread only hands over the PTT state it wants and takes back
// notices; it never waits for the radio, so a radio that does not answer
// cannot freeze the station.  The worker:
//
// - opens the radio (and opens it again every kRetryNs while it cannot be
//   reached, or after it stopped answering: rigctld restarted, a cable
//   pulled back in), each call bounded by kTimeoutMs;
// - keys and unkeys as asked, the latest wish winning;
// - reads the frequency and mode every kReadIntervalNs and tells them when
//   they change ("rig: 14085.00 kHz USB").
//
// Without hamlib in the build this header still compiles; open_rig fails.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/host_settings.h"

namespace host {

struct CatSettings {
  int model = 0;
  std::string port;      // a serial device, or HOST:PORT for a network model (2: rigctld)
  int serial_speed = 0;  // 0: the model's default
  CatKeying keying = CatKeying::kCommand;
};

class RigControl {
 public:
  static constexpr int kTimeoutMs = 500;
  static constexpr int64_t kRetryNs = 3'000'000'000;
  static constexpr int64_t kReadIntervalNs = 3'000'000'000;

  // Checks what can be checked without the radio (the model, the port's
  // form) and starts the worker; nullptr with the reason.
  static std::unique_ptr<RigControl> open(const CatSettings& settings, std::string& error);
  // PTT off if keyed, then the radio closed; waits at most for one call's
  // timeout.
  ~RigControl();
  RigControl(const RigControl&) = delete;
  RigControl& operator=(const RigControl&) = delete;

  // Never blocks.
  void set_ptt(bool on);
  // Waits until the radio has taken the last wish, at most timeout_ns; true
  // if it has.  For the ways out (a stop forced, a fatal error).
  bool wait_applied(int64_t timeout_ns);
  // The next notice for line 25, oldest first; empty when none.
  std::string take_notice();
  // The dial as last read (Hz); 0 while the radio is not answering or has
  // not been read yet.  Never blocks.
  int64_t dial_hz() const { return dial_hz_.load(std::memory_order_relaxed); }

  // For tests: the radio is open and answering.
  bool connected();

 private:
  struct Hamlib;
  RigControl(const CatSettings& settings, std::unique_ptr<Hamlib> rig);
  void run();
  void post(const std::string& text);

  CatSettings settings_;
  std::unique_ptr<Hamlib> rig_;  // used by the worker alone once it runs

  std::mutex mutex_;
  std::condition_variable wake_;
  // Guarded by mutex_.
  bool stopping_ = false;
  bool wanted_ptt_ = false;
  uint64_t wish_ = 0;          // counts the wishes
  uint64_t applied_wish_ = 0;  // the last one the radio took
  bool connected_ = false;
  std::deque<std::string> notices_;  // the latest few
  std::atomic<int64_t> dial_hz_{0};  // written by the worker alone

  std::thread worker_;
};

}  // namespace host
