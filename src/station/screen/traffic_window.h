// The traffic window: video rows 1 to 21, written straight into the character
// plane as a running teleprinter page with a block glyph as its cursor.
#pragma once
#include <cstdint>

namespace kenbey {

struct TrafficWindowState {
  uint16_t column = 0;   // 0..79: where the next character goes
  uint16_t row = 1;      // 1..21
};
extern TrafficWindowState TrafficWindow;

constexpr uint16_t kWindowTopRow = 1;
constexpr uint16_t kWindowBottomRow = 21;
constexpr uint16_t kWindowCursorGlyph = 0x87;   // the PC-9801's solid block

void window_reset();
// Puts c at the window cursor: a carriage return starts a new row, anything
// else is drawn as a character.  The bottom row full scrolls the window.
void window_put(uint8_t c);
// A new row of 80 hyphens; the cursor then stands at the start of the next row.
void draw_separator();

}  // namespace kenbey
