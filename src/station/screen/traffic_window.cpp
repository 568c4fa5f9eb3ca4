/*
 * Keeps a write position in TrafficWindow and draws characters there, with the cursor glyph in the
 * cell that comes next. A carriage return or a full line goes through new_line, which moves down a
 * row or, on the bottom row, scrolls. The position and the screen change together, but
 * window_reset sets the position alone and draws nothing.
 */
#include "screen/traffic_window.h"

#include "platform/platform.h"

namespace kenbey {

TrafficWindowState TrafficWindow;

namespace {

constexpr uint16_t kColumns = 80;
constexpr uint16_t kLastColumn = 79;
constexpr uint16_t kBlank = 0x0000;   // an empty cell on the PC-9801

uint16_t cell_offset(uint16_t row, uint16_t column) {
  return static_cast<uint16_t>((row * kColumns + column) * 2);
}

void cell_write(uint16_t row, uint16_t column, uint16_t word) {
  platform::vram_write(cell_offset(row, column), word);
}

// Rows 2..21 onto 1..20, whole cells in ascending address order; the
// attribute plane stays where it is.
void scroll_up() {
  uint16_t from = cell_offset(kWindowTopRow + 1, 0);
  uint16_t end = cell_offset(kWindowBottomRow + 1, 0);
  // Ascending order matters as the areas overlap: a row is copied up before the row below lands on
  // it.
  for (uint16_t offset = from; offset < end; offset += 2) {
    platform::vram_write(static_cast<uint16_t>(offset - kColumns * 2), platform::vram_read(offset));
  }
  cell_write(kWindowBottomRow, 0, kWindowCursorGlyph);
  for (uint16_t column = 1; column <= kLastColumn; ++column) cell_write(kWindowBottomRow, column, kBlank);
}

void new_line() {
  TrafficWindow.column = 0;
  if (TrafficWindow.row < kWindowBottomRow) {
    ++TrafficWindow.row;
    cell_write(TrafficWindow.row, 0, kWindowCursorGlyph);
    return;
  }
  // The row number stays at 21; the text moves instead.
  scroll_up();
}

}  // namespace

void window_reset() {
  TrafficWindow.column = 0;
  TrafficWindow.row = kWindowTopRow;
}

void window_put(uint8_t c) {
  if (c == 0x0D) {
    cell_write(TrafficWindow.row, TrafficWindow.column, kBlank);   // erase the glyph
    new_line();
    return;
  }
  cell_write(TrafficWindow.row, TrafficWindow.column, c);
  if (TrafficWindow.column < kLastColumn) {
    ++TrafficWindow.column;
    cell_write(TrafficWindow.row, TrafficWindow.column, kWindowCursorGlyph);
    return;
  }
  new_line();   // the 80th character stays in column 79
}

void draw_separator() {
  window_put(0x0D);
  // The 80th hyphen fills column 79 and makes window_put start the next row.
  for (int i = 0; i < 80; ++i) window_put('-');
}

}  // namespace kenbey
