// The log file, the disk check, the banners and the traffic capture.
#pragma once
#include <cstdint>

#include "platform/platform.h"

namespace kenbey {

// The log stream of this run, opened for appending in text mode by station
// control; nullptr when the run has no log.
extern platform::File* StationLog;

int disk_is_short();                  // 1 below 100,000 bytes free, else 0
void log_file_name(char out[11]);     // "yymmdd.log" of the local date
// 79-character banner lines, flushed at once.  Nothing without a log.
constexpr int16_t kStartBanner = 1, kStopBanner = 0;          // log_run_banner
constexpr int16_t kReceiveBanner = 1, kTransmitBanner = 0;     // log_mode_banner
void log_run_banner(int16_t which, platform::File* log);    // 1 start, else stop
void log_mode_banner(int16_t which, platform::File* log);   // 1 receive, else transmit

// The traffic capture: characters from the tick, written to the log's handle
// in blocks by the foreground.
constexpr int kCaptureSize = 1024;
constexpr int kCaptureDue = 256;
struct TrafficCaptureState {
  uint8_t handle = 0;            // 0: no log, the capture keeps nothing
  volatile int16_t pending = 0;  // bytes in the buffer not written yet
  bool held = false;             // between a cycle's end and the next start
  uint8_t buffer[kCaptureSize] = {};
};
extern TrafficCaptureState TrafficCapture;

void capture_start(uint8_t handle);   // a fresh capture, not held
// Held, the capture keeps nothing that the tick hands it (the flushes still
// write what it kept before): from the end of an operating cycle, before its
// last flush and stop banner, to the start of the next.
void capture_hold(bool held);
// A carriage return goes in as CR LF.  A full buffer drops the new bytes.
void capture_put(uint8_t c);
void capture_flush_if_due();   // writes when 256 bytes or more are pending
void capture_flush();          // writes what is pending now
// One pass of a foreground wait that may last (a drain, a countdown): flush
// when due, then rest until the next interrupt.
void capture_wait_step();

}  // namespace kenbey
