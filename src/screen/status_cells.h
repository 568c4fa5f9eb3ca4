// The calendar clock in the header, the shift indicator, the transmit label
// and the monitor strip.
#pragma once
#include <cstdint>

namespace kenbey {

extern char ClockText[20];       // "YYYY/MM/DD HH:MM:SS" and "$"-free copy source
void clock_update();
// One consistent copy of the date (10 characters) or the time (8 characters),
// zero-terminated, in a buffer of the caller's.
void clock_date_text(char out[11]);
void clock_time_text(char out[9]);
void tx_label_show(int16_t selector);
void shift_cell_show(uint8_t code);
void strip_put(uint8_t c);
void strip_clear();

}  // namespace kenbey
