// The traffic capture: the tick appends every character sent or received, the
// foreground writes the buffer to the log file's handle in blocks.
#include <cstring>

#include "log/station_log.h"
#include "platform/platform.h"

namespace kenbey {

TrafficCaptureState TrafficCapture;

namespace {

// What a flush is writing: taken from the buffer in one piece with the tick
// held off, so that bytes appended during a slow write land after it.
uint8_t Outgoing[kCaptureSize];

void write_pending() {
  uint16_t saved = platform::cpu_save_disable();
  int16_t count = TrafficCapture.pending;
  std::memcpy(Outgoing, TrafficCapture.buffer, static_cast<size_t>(count));
  TrafficCapture.pending = 0;
  platform::cpu_restore(saved);
  // The result is not looked at: what the disk cannot take now, the host
  // keeps and writes in order once it can.
  if (count > 0) platform::dos_write(TrafficCapture.handle, Outgoing, static_cast<uint16_t>(count));
}

}  // namespace

void capture_start(uint8_t handle) {
  TrafficCapture.handle = handle;
  TrafficCapture.pending = 0;
  TrafficCapture.held = false;
}

void capture_hold(bool held) { TrafficCapture.held = held; }

void capture_put(uint8_t c) {
  // Without a log nothing is kept, so that the buffer never fills for nothing.
  if (TrafficCapture.handle == 0 || TrafficCapture.held) return;
  int16_t pending = TrafficCapture.pending;
  int16_t need = c == 0x0D ? 2 : 1;
  // Full (no flush came in time): the newest bytes are dropped, never a byte
  // written outside the buffer.  A carriage return goes in with its line feed
  // or not at all.
  if (pending + need > kCaptureSize) return;
  TrafficCapture.buffer[pending] = c;
  if (c == 0x0D) TrafficCapture.buffer[pending + 1] = 0x0A;
  TrafficCapture.pending = static_cast<int16_t>(pending + need);
}

void capture_flush_if_due() {
  if (TrafficCapture.handle == 0) return;
  if (TrafficCapture.pending < kCaptureDue) return;
  write_pending();
}

void capture_flush() {
  if (TrafficCapture.handle == 0) return;
  write_pending();
}

void capture_wait_step() {
  capture_flush_if_due();
  platform::cpu_halt();
}

}  // namespace kenbey
