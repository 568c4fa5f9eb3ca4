// Console control sequences, the standard-output switch and the colour settings.
#pragma once
#include <cstdint>

namespace kenbey {

struct LineColourSettings {
  int16_t line0 = 37, line1 = 37, line23 = 37, line24 = 32, line25 = 37, messel = 32;
};
extern LineColourSettings LineColours;
extern int16_t crtmode;

void console_locate(int16_t column, int16_t line);
void console_colour(int16_t attribute, int16_t colour);
void console_clear();
void console_cursor_off();
void console_cursor_on();
void output_redirect(int16_t on);

}  // namespace kenbey
