// ITA2 Baudot code, the shared shift state and the conversions.
//
// Codes are 5-bit numbers 00h to 1Fh, bit 0 the first data bit on the line.
// Both directions share one ShiftState; only one side is active at a time.
#pragma once
#include <cstdint>

namespace kenbey {

constexpr uint8_t LTRS = 0x1F;   // letters shift
constexpr uint8_t FIGS = 0x1B;   // figures shift
constexpr uint8_t kShiftNone = 0x00;  // transmit side: a space or line end was just encoded

extern uint8_t ShiftState;   // LTRS, FIGS or kShiftNone

// The three code tables (constant data).
extern const uint8_t LettersTable[32];   // code -> character, 0 for nothing
extern const uint8_t FiguresTable[32];
extern const uint8_t EncodeTable[64];    // character 20h..5Fh -> code, 0 for no code

// Encode one character: writes 0 to 3 codes in sending order into codes and
// returns how many.  A code 00h stands for a character without code: the
// transmit path queues it and drops it unsent when its turn comes.
int baudot_encode(uint8_t c, uint8_t codes[3]);
// Decode one received code (low five bits used) under ShiftState: the
// character, or 0 for nothing.  A shift code changes ShiftState and the shift
// indicator.
uint8_t baudot_decode(uint8_t k);
void shift_force_letters();
void shift_force_figures();

}  // namespace kenbey
