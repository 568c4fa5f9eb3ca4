// Morse prompts.  The buzzer is bit 3 of the system 8255's port C, switched
// with the bit set/reset command on port 37h: 06h clears the bit and the
// buzzer sounds, 07h sets it and the buzzer is silent.
#include "morse/morse.h"

#include "platform/platform.h"

namespace kenbey {

int16_t MorseSpeed = 5;

namespace {

constexpr uint16_t kSystemPortControl = 0x37;
constexpr uint8_t kBuzzerOn = 0x06;
constexpr uint8_t kBuzzerOff = 0x07;

struct MorseCode {
  char character;
  const char* pattern;   // "." a dot, "-" a dash
};

// Only the characters the prompts use; every other one sounds nothing.
constexpr MorseCode MorseTable[] = {
    {'3', "...--"}, {'7', "--..."}, {'B', "-..."}, {'C', "-.-."}, {'E', "."},
    {'G', "--."},   {'K', "-.-"},   {'N', "-."},   {'Q', "--.-"}, {'R', ".-."},
    {'T', "-"},     {'Y', "-.--"},
};

const char* morse_pattern(char c) {
  for (const MorseCode& code : MorseTable) {
    if (code.character == c) return code.pattern;
  }
  return nullptr;
}

uint32_t morse_unit_microseconds() {
  // 30 x MorseSpeed as a 16-bit product, taken unsigned: -1 gives 65506.
  uint16_t iterations = static_cast<uint16_t>(30 * MorseSpeed);
  return iterations * kMorseIterationMicroseconds;
}

// An element's units as one busy loop: the same time as a loop a unit, but
// one wait of the machine, long enough to be slept in the host's kernel (a
// unit alone, 300 microseconds at speed 5, would be spun out).
void morse_units(int count) {
  uint32_t unit = morse_unit_microseconds();
  if (unit != 0) platform::cpu_spin(static_cast<uint32_t>(count) * unit);
}

}  // namespace

void morse_unit() { morse_units(1); }

void morse_element(int kind) {
  if (MorseSpeed == 0) return;
  switch (kind) {
    case kMorseDot:
    case kMorseDash:
      platform::port_out(kSystemPortControl, kBuzzerOn);
      morse_units(kind == kMorseDot ? 200 : 600);
      platform::port_out(kSystemPortControl, kBuzzerOff);
      break;
    case kMorseElementGap:
    case kMorseLetterEnd:
    case kMorseWordSpace:
      platform::port_out(kSystemPortControl, kBuzzerOff);
      morse_units(kind == kMorseElementGap ? 200 : kind == kMorseLetterEnd ? 600 : 1400);
      break;
    default:
      break;
  }
}

void morse_prompt(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c == ' ') {
    morse_element(kMorseWordSpace);
    return;
  }
  const char* pattern = morse_pattern(c);
  if (pattern == nullptr) return;
  for (const char* element = pattern; *element; ++element) {
    if (element != pattern) morse_element(kMorseElementGap);
    morse_element(*element == '.' ? kMorseDot : kMorseDash);
  }
  morse_element(kMorseLetterEnd);
}

}  // namespace kenbey
