// A test station with the line engine's module state put back to its
// program-load values, and helpers to step the tick.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/baudot.h"
#include "engine/line_engine.h"
#include "log/station_log.h"
#include "platform/platform.h"
#include "screen/status_cells.h"
#include "screen/traffic_window.h"
#include "support/harness.h"
#include "support/line_engine_reset.h"

namespace kenbey_test {

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() { reset_line_engine(); }
  ~EngineTest() override {
    if (kenbey::TickHook.hooked) kenbey::tick_remove();
    if (kenbey::LineHook.hooked) kenbey::line_close();
    reset_line_engine();
  }

  // The operating cycle's start: the tick, the baud clock, the port in
  // receive direction.
  void start_line() {
    kenbey::tick_install();
    kenbey::baud_clock_set();
    kenbey::line_open();
  }

  // Machine time until the next tick has run.
  void one_tick() {
    uint8_t before = kenbey::TickCounter;
    ASSERT_TRUE(station.run_until([&] { return kenbey::TickCounter != before; }, kSecond));
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) one_tick();
  }

  // The cell (row, column) of the character plane, both bytes.
  uint16_t cell(int row, int column) const { return station.machine.vram.cell(row, column); }
  char shift_indicator() const { return static_cast<char>(cell(22, 79) & 0xFF); }

  TestStation station;
};

}  // namespace kenbey_test
