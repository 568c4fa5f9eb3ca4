/*
 * Shares one window position, initially column 0, row 1, beside its drawing calls.
 */
#pragma once
#include <cstdint>

namespace kenbey {

struct TrafficWindowState {
  uint16_t column = 0;
  uint16_t row = 1;
};
extern TrafficWindowState TrafficWindow;

void window_reset();
void window_put(uint8_t c);
void draw_separator();

}  // namespace kenbey
