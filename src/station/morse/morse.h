// Morse prompts on the buzzer: one character at a time, timed by busy loops.
#pragma once
#include <cstdint>

namespace kenbey {

// Length factor of the Morse unit for the whole run; 0 silences the prompts.
extern int16_t MorseSpeed;

// The elements that morse_element sounds or waits.
enum MorseElement : int {
  kMorseDot = 0,
  kMorseDash = 1,
  kMorseElementGap = 2,
  kMorseLetterEnd = 3,
  kMorseWordSpace = 4,
};

// Each iteration of the unit's busy loop lasts this long.
constexpr uint32_t kMorseIterationMicroseconds = 2;

void morse_prompt(char c);
void morse_element(int kind);
void morse_unit();

}  // namespace kenbey
