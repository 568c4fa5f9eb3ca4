#include "engine/baudot.h"

#include "screen/status_cells.h"

namespace kenbey {

uint8_t ShiftState = kShiftNone;

// The figures case is ITA2's with WRU, bell and the three national positions
// left empty.
const uint8_t LettersTable[32] = {
    0,   'E', 0,   'A', ' ', 'S', 'I', 'U',    // 00h-07h
    0x0D, 'D', 'R', 'J', 'N', 'F', 'C', 'K',   // 08h-0Fh
    'T', 'Z', 'L', 'W', 'H', 'Y', 'P', 'Q',    // 10h-17h
    'O', 'B', 'G', 0,   'M', 'X', 'V', 0,      // 18h-1Fh
};

const uint8_t FiguresTable[32] = {
    0,   '3', 0,   '-', ' ', '\'', '8', '7',   // 00h-07h
    0x0D, 0,  '4', 0,   ',', 0,   ':', '(',    // 08h-0Fh
    '5', '+', ')', '2', 0,   '6', '0', '1',    // 10h-17h
    '9', '?', 0,   0,   '.', '/', '=', 0,      // 18h-1Fh
};

// Characters 20h to 5Fh; the inverse of the two tables above.
const uint8_t EncodeTable[64] = {
    // space !     "     #     $     %     &     '
    0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05,
    // (   )     *     +     ,     -     .     /
    0x0F, 0x12, 0x00, 0x11, 0x0C, 0x03, 0x1C, 0x1D,
    // 0   1     2     3     4     5     6     7
    0x16, 0x17, 0x13, 0x01, 0x0A, 0x10, 0x15, 0x07,
    // 8   9     :     ;     <     =     >     ?
    0x06, 0x18, 0x0E, 0x00, 0x00, 0x1E, 0x00, 0x19,
    // @   A     B     C     D     E     F     G
    0x00, 0x03, 0x19, 0x0E, 0x09, 0x01, 0x0D, 0x1A,
    // H   I     J     K     L     M     N     O
    0x14, 0x06, 0x0B, 0x0F, 0x12, 0x1C, 0x0C, 0x18,
    // P   Q     R     S     T     U     V     W
    0x16, 0x17, 0x0A, 0x05, 0x10, 0x07, 0x1E, 0x13,
    // X   Y     Z     [     \     ]     ^     _
    0x1D, 0x15, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00,
};

int baudot_encode(uint8_t c, uint8_t codes[3]) {
  if (c == 0x0D) {
    // Carriage return, letters shift, line feed; the next printing character
    // carries its shift code again.
    codes[0] = 0x08;
    codes[1] = LTRS;
    codes[2] = 0x02;
    ShiftState = kShiftNone;
    return 3;
  }
  if (c < 0x20 || c >= 0x80) return 0;
  if (c == ' ') {
    ShiftState = kShiftNone;
    codes[0] = 0x04;
    return 1;
  }
  int n = 0;
  if (c < 0x40) {
    if (ShiftState != FIGS) {
      shift_cell_show(FIGS);
      ShiftState = FIGS;
      codes[n++] = FIGS;
    }
    codes[n++] = EncodeTable[c - 0x20];
  } else {
    if (ShiftState != LTRS) {
      shift_cell_show(LTRS);
      ShiftState = LTRS;
      codes[n++] = LTRS;
    }
    // 60h to 7Fh: no code, but the line still moves into the letters case.
    codes[n++] = c < 0x60 ? EncodeTable[c - 0x20] : 0x00;
  }
  return n;
}

uint8_t baudot_decode(uint8_t k) {
  k &= 0x1F;
  if (k == FIGS) {
    ShiftState = FIGS;
    shift_cell_show(FIGS);
    return 0;
  }
  if (k == LTRS) {
    ShiftState = LTRS;
    shift_cell_show(LTRS);
    return 0;
  }
  return ShiftState == LTRS ? LettersTable[k] : FiguresTable[k];
}

void shift_force_letters() {
  ShiftState = LTRS;
  shift_cell_show(LTRS);
}

void shift_force_figures() {
  ShiftState = FIGS;
  shift_cell_show(FIGS);
}

}  // namespace kenbey
