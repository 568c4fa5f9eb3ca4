/*
 * Converts between characters and five-bit codes through two 32-entry tables, one for each case.
 * The encoder searches them for a character and the decoder indexes them by code; both remember
 * the case between calls, so a stream has to pass through one object in order.
 */
#include "modem/baudot_text.h"

namespace modem {

const uint8_t kLettersTable[32] = {
    0,   'E', 0,   'A', ' ', 'S', 'I', 'U', 0x0D, 'D', 'R', 'J', 'N', 'F', 'C', 'K',
    'T', 'Z', 'L', 'W', 'H', 'Y', 'P', 'Q', 'O',  'B', 'G', 0,   'M', 'X', 'V', 0};

const uint8_t kFiguresTable[32] = {
    0,   '3', 0,   '-', ' ', '\'', '8', '7', 0x0D, 0,   '4', 0, ',', 0,   ':', '(',
    '5', '+', ')', '2', 0,   '6',  '0', '1', '9',  '?', 0,   0, '.', '/', '=', 0};

namespace {

// Code of a character 20h..5Fh in whichever case holds it, 0 for none.
uint8_t code_of(uint8_t c) {
  if (c == ' ') return kSpace;
  for (uint8_t k = 0; k < 32; ++k) {
    if (k == kSpace || k == kCarriageReturn) continue;
    if (kLettersTable[k] == c || kFiguresTable[k] == c) return k;
  }
  return 0;
}

}  // namespace

int TextEncoder::encode(uint8_t c, uint8_t codes[3]) {
  if (c == 0x0D) {
    codes[0] = kCarriageReturn;
    codes[1] = kLetters;
    codes[2] = kLineFeed;
    shift_ = 0;
    return 3;
  }
  if (c < 0x20 || c >= 0x80) return 0;
  if (c == ' ') {
    shift_ = 0;
    codes[0] = kSpace;
    return 1;
  }
  if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
  int n = 0;
  // The tables' figures lie below 40h and their letters above it. After a space, 'a' becomes 41h
  // and gives 1Fh, 03h; a '5' following it gives 1Bh, 10h.
  const uint8_t wanted = c < 0x40 ? kFigures : kLetters;
  if (shift_ != wanted) {
    shift_ = wanted;
    codes[n++] = wanted;
  }
  const uint8_t code = c < 0x60 ? code_of(c) : 0;
  if (code != 0) codes[n++] = code;
  return n;
}

uint8_t TextDecoder::decode(uint8_t code) {
  code &= 0x1F;
  if (code == kFigures) {
    figures_ = true;
    return 0;
  }
  if (code == kLetters) {
    figures_ = false;
    return 0;
  }
  if (code == kLineFeed) {
    // Shift codes return before after_return_ is touched, so CR, LTRS, LF still counts as one line
    // end; a second LF gives 0Ah.
    const bool line_ended = after_return_;
    after_return_ = false;
    return line_ended ? 0 : 0x0A;
  }
  after_return_ = code == kCarriageReturn;
  const uint8_t c = figures_ ? kFiguresTable[code] : kLettersTable[code];
  if (code == kSpace && unshift_on_space_) figures_ = false;
  return c;
}

}  // namespace modem
