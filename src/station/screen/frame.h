// Title screen, main frame and their texts.
#pragma once
#include <cstdint>

namespace kenbey {

// The column scale on console line 23: 80 single-byte characters.
extern const char Ruler[81];

void title_screen(char* call_sign);
void main_frame_draw();
void wait_seconds(int16_t n);

}  // namespace kenbey
