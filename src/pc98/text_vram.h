// PC-9801 text video memory: the character plane (A000h) and the attribute
// plane (A200h), 80 x 25 cells of 16 bits each.
#pragma once

#include <array>
#include <cstdint>

namespace pc98 {

class TextVram {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  static constexpr int kCells = kColumns * kRows;

  // Attribute byte, one per cell, as the PC-9801 text display reads it:
  //   bit 0   visible: set = shown, clear = secret (drawn as blank)
  //   bit 1   blink
  //   bit 2   reverse
  //   bit 3   underline
  //   bit 4   highlight (our own: the console's attribute 1; the real bit
  //           draws a vertical line)
  //   bits 5-7 colour, GRB: bit 5 blue, bit 6 red, bit 7 green, so the value
  //           (attr >> 5) is 0 black, 1 blue, 2 red, 3 magenta, 4 green,
  //           5 cyan, 6 yellow, 7 white.
  // The console's normal text is white and visible: kAttrNormal (E1h).  A cell
  // whose attribute is 0 (never written by the console) is black and secret.
  static constexpr uint8_t kAttrVisible = 0x01;  // set: shown (the "secret" bit inverted)
  static constexpr uint8_t kAttrBlink = 0x02;
  static constexpr uint8_t kAttrReverse = 0x04;
  static constexpr uint8_t kAttrUnderline = 0x08;
  static constexpr uint8_t kAttrHighlight = 0x10;  // our own: the console's attribute 1
  static constexpr int kAttrColourShift = 5;
  static constexpr uint8_t kColourBlack = 0, kColourBlue = 1, kColourRed = 2,
                           kColourMagenta = 3, kColourGreen = 4, kColourCyan = 5,
                           kColourYellow = 6, kColourWhite = 7;
  static constexpr uint8_t kAttrNormal = (kColourWhite << kAttrColourShift) | kAttrVisible;
  static constexpr uint8_t colour_of(uint8_t attribute) { return attribute >> kAttrColourShift; }

  uint16_t read_char(uint16_t byte_offset) const;       // character plane
  void write_char(uint16_t byte_offset, uint16_t word);
  uint16_t cell(int row, int column) const { return chars[row * kColumns + column]; }
  uint8_t attribute(int row, int column) const { return attrs[row * kColumns + column]; }

  std::array<uint16_t, kCells> chars{};   // character plane
  std::array<uint8_t, kCells> attrs{};    // attribute plane
  // A two-byte (Shift-JIS) character fills two cells: both hold the code as
  // (lead << 8) | trail, and this plane tells the halves apart, as the real
  // text RAM does with bit 7 of the right half's low byte.
  enum Half : uint8_t { kSingle = 0, kLeftHalf = 1, kRightHalf = 2 };
  std::array<uint8_t, kCells> halves{};
  uint32_t generation = 0;                // bumped on every change, for the renderer
};

}  // namespace pc98
