/*
 * Plays the input as timed line events into the receive path and compares what came out in three
 * places: the log file, the history and the traffic window. run sets up and drives the station,
 * then closes the log before reading it back. receive_entry wraps it with resets, since the line
 * engine's state is global, and removes hooks that an early exit left behind.
 */
#include "receive_entry.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "engine/baudot.h"
#include "engine/line_engine.h"
#include "log/station_log.h"
#include "platform/platform.h"
#include "screen/status_cells.h"
#include "screen/traffic_window.h"
#include "station_checks.h"
#include "support/harness.h"
#include "support/line_engine_reset.h"

namespace kenbey_fuzz {

namespace {

using kenbey_test::kMillisecond;
using kenbey_test::kSecond;

// The log holds every character of the history in order (a carriage return
// as CR LF); the history has the newest 2001 characters and its '*' filling.
const char* history_fault(const std::string& log) {
  using kenbey::kHistoryLength;
  const char* history = kenbey::history_text();
  // The end byte is tested first so that strlen below stops inside the buffer.
  if (history[kHistoryLength] != 0) return "history without its terminator";
  if (std::strlen(history) != static_cast<size_t>(kHistoryLength)) return "a zero inside the history";
  std::string received;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i] == '\r') {
      if (i + 1 >= log.size() || log[i + 1] != '\n') return "a carriage return logged without its line feed";
      ++i;
      received += '\r';
    } else {
      received += log[i];
    }
  }
  // The newest character sits at the end of the history, so both texts are compared from the
  // right. With 5 characters received, the last 5 bytes must match and all before them must still
  // be '*'.
  const size_t shown = std::min(received.size(), static_cast<size_t>(kHistoryLength));
  if (std::memcmp(history + kHistoryLength - shown, received.data() + received.size() - shown, shown) != 0)
    return "the history and the log disagree";
  for (size_t i = 0; i < kHistoryLength - shown; ++i)
    if (history[i] != '*') return "the history's filling overwritten";
  return nullptr;
}

const char* window_fault(const pc98::TextVram& vram, bool anything_received) {
  const kenbey::TrafficWindowState& w = kenbey::TrafficWindow;
  if (w.row < kenbey::kWindowTopRow || w.row > kenbey::kWindowBottomRow) return "window row out of range";
  if (w.column > 79) return "window column out of range";
  // The low byte of the cell is compared. With an empty log the glyph is not demanded.
  if (anything_received && (vram.cell(w.row, w.column) & 0xFF) != kenbey::kWindowCursorGlyph)
    return "the window's cursor glyph is not at the cursor";
  return nullptr;
}

const char* run(kenbey_test::TestStation& station, const uint8_t* data, size_t size) {
  using namespace kenbey;
  platform::File* log = platform::file_open("FUZZ.LOG", "a");
  if (log == nullptr) return "cannot open the log";
  StationLog = log;
  // The capture writes to the log's own handle, so the log must be open before this and before the
  // line delivers anything.
  capture_start(static_cast<uint8_t>(platform::file_handle(log)));
  tick_install();
  baud_clock_set();
  line_open();

  // An odd byte at the end of the input is ignored.
  for (size_t at = 0; at + 1 < size; at += 2) {
    const uint8_t code = data[at], flags = data[at + 1];
    // Flags 0x0B give a pause of 2 * 10 ms, then toggle DSR (bit 1) and mark a framing error (bit
    // 0).
    station.run_for((flags >> 2) * 10 * kMillisecond);
    capture_flush_if_due();
    if (flags & 0x02) station.line.dsr_on = !station.line.dsr_on;
    station.line.inject(code, flags & 0x01);
  }
  // Everything queued on the line arrives, the tick decodes the last code.
  if (!station.run_until([&] { return station.line.pending() == 0; }, 3600 * kSecond))
    return "codes left on the line";
  station.run_for(kSecond);
  if (ReceiveRing.put != ReceiveRing.get) return "codes left in the ring";
  if (ReceiveRing.put >= kReceiveRingSize || ReceiveRing.get >= kReceiveRingSize)
    return "ring index out of range";
  if (TrafficCapture.pending < 0 || TrafficCapture.pending > kCaptureSize) return "capture count out of range";

  // The rest of the capture goes out while the log is still open; without this the log would lack
  // the newest characters and disagree with the history.
  capture_flush();
  tick_remove();
  line_close();
  platform::file_close(log);
  StationLog = nullptr;
  capture_start(0);

  const std::string logged = station.read_file("FUZZ.LOG");
  if (const char* fault = history_fault(logged)) return fault;
  if (const char* fault = window_fault(station.machine.vram, !logged.empty())) return fault;
  return open_file_fault(station.machine);
}

}  // namespace

const char* receive_entry(const uint8_t* data, size_t size) {
  kenbey_test::reset_line_engine();
  const char* fault = nullptr;
  {
    kenbey_test::TestStation station;
    // Nothing here looks at a display; without one the machine skips the
    // refresh checks on every idle pass.
    station.machine.attach_display(nullptr);
    try {
      fault = run(station, data, size);
    } catch (const std::exception&) {
      fault = "the receive path waited for something that never comes";
    }
    // A fault return or an exception inside run skips its own teardown. The hooks are taken out
    // here, while the station they run on still exists.
    if (kenbey::TickHook.hooked) kenbey::tick_remove();
    if (kenbey::LineHook.hooked) kenbey::line_close();
  }
  kenbey_test::reset_line_engine();
  return fault;
}

}  // namespace kenbey_fuzz
