// The memory-selection menu of transmit mode: a box over the traffic window
// listing the ten memories, one key read, the window's text put back.
#pragma once
#include <cstdint>

namespace kenbey {

// Video rows 1 to 20 of the character plane, both bytes of every cell.
extern uint8_t WindowSaveBuffer[3200];

int memory_menu();   // the key the operator pressed, 0 to 255
void window_save();
void window_restore();
void menu_put_text(const char* text, int16_t column, int16_t row);

}  // namespace kenbey
