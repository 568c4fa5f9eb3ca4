#pragma once
#include <cstdint>

namespace kenbey {

int memory_menu();   // the key the operator pressed
void window_save();
void window_restore();
void menu_put_text(const char* text, int16_t column, int16_t row);

}  // namespace kenbey
