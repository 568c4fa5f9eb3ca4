// The line engine's module state put back to its program-load values: module
// globals outlive a test (or a fuzz input), and each starts from the state
// at load.
#pragma once

#include "base/keys.h"
#include "engine/baudot.h"
#include "engine/line_engine.h"
#include "log/station_log.h"
#include "screen/status_cells.h"
#include "screen/traffic_window.h"

namespace kenbey_test {

inline void reset_line_engine() {
  using namespace kenbey;
  TickCounter = 0;
  ClockPrescaler = 100;
  LineDirection = 0;
  CommandShadow = 0;
  TickHook = {};
  LineHook = {};
  TransmitText.put = 0;
  TransmitText.get = 0;
  CodeQueue = {};
  LineColumn = 0;
  IdleCount = 0;
  tx_abandoned();
  KeyAhead = {};
  ReceiveRing.put = 0;
  ReceiveRing.get = 0;
  ShiftState = kShiftNone;
  window_reset();
  ClockLastSecond = 0x30;
  capture_start(0);
  StationLog = nullptr;
}

}  // namespace kenbey_test
