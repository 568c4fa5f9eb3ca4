#include "screen/status_cells.h"

#include <cstring>

#include "base/io_delay.h"
#include "platform/platform.h"

namespace kenbey {

char ClockText[kClockTextLength] = {'1', '9', '8', '9', '-', '0', '1', '-', '0', '1',
                                    ' ', '0', '0', ':', '0', '0', ':', '0', '0', '$'};
uint8_t ClockLastSecond = 0x30;

namespace {

constexpr uint16_t kColumns = 80;
constexpr uint16_t kClockRow = 0, kClockColumn = 50;
constexpr uint16_t kShiftRow = 22, kShiftColumn = 79;
constexpr uint16_t kStatusRow = 23;
constexpr uint16_t kLabelColumn = 1;
constexpr uint16_t kStripFirst = 15, kStripLast = 79;
constexpr int kStripCells = kStripLast - kStripFirst + 1;   // 65
constexpr int kStripPauseDelays = 96;

const char kLabelText[] = "[TXDATA]       $";
const char kLabelBlank[] = "               $";

uint16_t cell_offset(uint16_t row, uint16_t column) {
  // Two bytes a cell: row 23, column 79 gives (1840 + 79) * 2 = 3838.
  return static_cast<uint16_t>((row * kColumns + column) * 2);
}

void draw_text(uint16_t row, uint16_t column, const char* text) {
  // No length limit here: the text must hold a '$', which is what ends ClockText in place of a
  // NUL.
  for (; *text != '$'; ++text, ++column) {
    platform::vram_write(cell_offset(row, column), static_cast<uint8_t>(*text));
  }
}

// Two digit characters from a BCD byte; the nibbles are not checked.
void put_bcd(int position, uint8_t value) {
  // 59h gives '5' and '9'.
  ClockText[position] = static_cast<char>('0' + (value >> 4));
  ClockText[position + 1] = static_cast<char>('0' + (value & 0x0F));
}

// Plain binary, unlike put_bcd; the value must lie in 0 to 99 to give two digits.
void put_number(int position, int value) {
  ClockText[position] = static_cast<char>('0' + value / 10);
  ClockText[position + 1] = static_cast<char>('0' + value % 10);
}

}  // namespace

void clock_update() {
  uint8_t calendar[6];
  platform::calendar_read(calendar);
  if (calendar[5] == ClockLastSecond) return;
  ClockLastSecond = calendar[5];
  put_bcd(17, calendar[5]);
  put_bcd(14, calendar[4]);
  put_bcd(11, calendar[3]);
  put_bcd(8, calendar[2]);
  put_number(5, calendar[1] >> 4);   // a plain month number; the weekday nibble is ignored
  put_bcd(2, calendar[0]);
  // The calendar keeps two digits of the year: 80-99 are 1980-1999, 00-79
  // are 2000-2079, as the PC-9801 reads its own calendar.
  int year = (calendar[0] >> 4) * 10 + (calendar[0] & 0x0F);
  put_number(0, year >= 80 ? 19 : 20);
  draw_text(kClockRow, kClockColumn, ClockText);
}

void clock_date_text(char out[11]) {
  uint16_t saved = platform::cpu_save_disable();
  std::memcpy(out, ClockText, 10);
  platform::cpu_restore(saved);
  out[10] = 0;
}

void clock_time_text(char out[9]) {
  uint16_t saved = platform::cpu_save_disable();
  std::memcpy(out, ClockText + 11, 8);
  // Offset 11 skips the ten characters of the date and the space after it.
  platform::cpu_restore(saved);
  out[8] = 0;
}

void tx_label_show(int16_t selector) {
  // The mask drops the high byte, so kTxLabelBlank arrives as FFh and selects the blanks.
  draw_text(kStatusRow, kLabelColumn, (selector & 0xFF) == 0 ? kLabelText : kLabelBlank);
}

void shift_cell_show(uint16_t code) {
  platform::vram_write(cell_offset(kShiftRow, kShiftColumn), code == 0x1B ? 0x0046 : 0x004C);
}

void strip_put(uint8_t c) {
  // The tick puts characters into the strip while the foreground wipes it.
  uint16_t saved = platform::cpu_save_disable();
  // Left to right, so that a cell's old character is read before the next step overwrites it.
  for (uint16_t column = kStripFirst; column < kStripLast; ++column) {
    uint16_t right = platform::vram_read(cell_offset(kStatusRow, column + 1));
    uint16_t here = platform::vram_read(cell_offset(kStatusRow, column));
    // Only the low byte moves; the high byte stays with its cell.
    platform::vram_write(cell_offset(kStatusRow, column),
                         static_cast<uint16_t>((here & 0xFF00) | (right & 0x00FF)));
  }
  uint16_t last = platform::vram_read(cell_offset(kStatusRow, kStripLast));
  platform::vram_write(cell_offset(kStatusRow, kStripLast), static_cast<uint16_t>((last & 0xFF00) | c));
  platform::cpu_restore(saved);
}

void strip_clear() {
  for (int i = 0; i < kStripCells; ++i) {
    strip_put(0);
    // The pause of 96 I/O delays after each cell as one busy loop: one
    // wait of the machine, slept in the host's kernel, not 96 spun out.
    platform::cpu_spin(kStripPauseDelays * kIoDelayMicroseconds);
  }
}

}  // namespace kenbey
