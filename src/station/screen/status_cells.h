// The calendar clock in the header, the shift indicator, the transmit label
// and the monitor strip: single character cells written straight into the
// character plane, most of them from the tick.
#pragma once
#include <cstdint>

namespace kenbey {

// "yyyy-mm-dd hh:mm:ss" and a "$" terminator (no NUL): positions 0-3 the year,
// 5-6 month, 8-9 day, 11-12 hour, 14-15 minute, 17-18 second.  Rewritten by
// the tick; read it through the two copies below.
constexpr int kClockTextLength = 20;
extern char ClockText[kClockTextLength];
extern uint8_t ClockLastSecond;   // BCD second of the last reading drawn; 30h at load

// Reads the calendar; when the second has changed, rebuilds ClockText and
// draws it at video row 0, columns 50 to 68.  The two-digit year reads as
// 19yy from 80 to 99 and 20yy from 00 to 79.
void clock_update();
// One consistent copy, taken with the tick held off, zero-terminated:
// the date "yyyy-mm-dd" (10 characters) and the time "hh:mm:ss" (8).
void clock_date_text(char out[11]);
void clock_time_text(char out[9]);

// Low 8 bits 0: "[TXDATA]" and blanks in row 23, columns 1-15; else 15 blanks.
constexpr int16_t kTxLabelShown = 0;
constexpr int16_t kTxLabelBlank = static_cast<int16_t>(0xFFFF);
void tx_label_show(int16_t selector);
// 1Bh shows F in row 22, column 79; any other code L.
void shift_cell_show(uint16_t code);
// Shifts the strip (row 23, columns 15-79) one cell left and puts c at column
// 79.  Atomic with respect to the tick.
void strip_put(uint8_t c);
// Blanks the strip from the right, one cell at a time: about 1/8 second.
void strip_clear();

}  // namespace kenbey
