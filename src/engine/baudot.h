// ITA2 Baudot code, the shared shift state and the conversions.
#pragma once
#include <cstdint>

namespace kenbey {

constexpr uint8_t LTRS = 0x1F;
constexpr uint8_t FIGS = 0x1B;

extern uint8_t ShiftState;   // LTRS, FIGS or 0 (none)

// Encode one character: writes 0 to 3 codes in sending order, returns how many.
int baudot_encode(uint8_t c, uint8_t codes[3]);
// Decode one received code under ShiftState: the character, or 0 for nothing.
uint8_t baudot_decode(uint8_t k);
void shift_force_letters();
void shift_force_figures();

}  // namespace kenbey
