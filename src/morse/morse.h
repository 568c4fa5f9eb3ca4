/*
 * Declares a shared 16-bit variable and three functions, defining none of them.
 */
#pragma once
#include <cstdint>

namespace kenbey {

extern int16_t MorseSpeed;
void morse_prompt(char c);
void morse_element(int kind);
void morse_unit();

}  // namespace kenbey
