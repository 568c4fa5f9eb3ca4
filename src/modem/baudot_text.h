// ITA2 Baudot as text: the two case tables and a small encoder and decoder with
// the station's placement of the case shifts.  Pure tables and state, no I/O;
// the command-line modem and the benchmarks use them, the station has its own.
#pragma once

#include <cstdint>

namespace modem {

constexpr uint8_t kLetters = 0x1F;
constexpr uint8_t kFigures = 0x1B;
constexpr uint8_t kCarriageReturn = 0x08;
constexpr uint8_t kLineFeed = 0x02;
constexpr uint8_t kSpace = 0x04;

// Character for each code in each case, 0 where the code gives nothing.
extern const uint8_t kLettersTable[32];
extern const uint8_t kFiguresTable[32];

// Text to codes.  A shift code goes before a character whose case differs from
// the one in force, and after every space and line end the next printing
// character carries its shift code again.  A carriage return is sent as CR,
// LTRS, LF.  Starts in the figures case, as a transmission does, so the first
// letter is preceded by LTRS; or, for a receiver that may be in either case
// (one just tuned in starts in letters), with the first printing
// character's own shift code whatever its case.
class TextEncoder {
 public:
  TextEncoder() = default;
  explicit TextEncoder(bool shift_first) : first_(shift_first ? 0 : kFigures), shift_(first_) {}
  // Writes 0 to 3 codes in sending order and returns how many.  A line feed,
  // other control characters and bytes from 80h give none; a character without
  // a code gives only the shift code of its case.  Lower-case letters are sent
  // as capitals.
  int encode(uint8_t c, uint8_t codes[3]);
  void reset() { shift_ = first_; }

 private:
  uint8_t first_ = kFigures;  // the case a transmission starts in
  uint8_t shift_ = kFigures;  // kLetters, kFigures or 0 after a space or line end
};

// Codes to text.  Starts in the letters case.  A space keeps the case unless
// unshift_on_space is set; a carriage return gives 0Dh; a line feed gives
// nothing after a carriage return (shifts between them aside) and 0Ah
// otherwise, for senders that end a line with a line feed alone.
class TextDecoder {
 public:
  explicit TextDecoder(bool unshift_on_space = false) : unshift_on_space_(unshift_on_space) {}
  // The character for the code, or 0 for nothing.
  uint8_t decode(uint8_t code);
  bool figures() const { return figures_; }

 private:
  bool unshift_on_space_;
  bool figures_ = false;
  bool after_return_ = false;
};

}  // namespace modem
