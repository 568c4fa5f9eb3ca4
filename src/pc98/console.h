// The PC-9801 console: what the MS-DOS console driver does with the bytes
// written to CON.  A parser turns the byte stream into text, control codes and
// escape sequences; the executor draws them into both planes of TextVram with
// the current colour and attribute.
//
// The console's screen is all 25 rows of text video memory (console lines 1 to
// 25).  Writing column 80 moves the cursor to column 1 of the next line at once,
// without scrolling; only text that goes on past the bottom right cell scrolls
// the screen up one line (the cursor then waits at the bottom right until the
// next character comes, so a full bottom line does not scroll by itself).
//
// Control codes:  08h BS cursor left (from column 1 to the end of the line
// above), 09h TAB blanks to the next multiple of 8, 0Ah LF next line (column 1:
// standard output is binary after a reopen with "wb", and a line end must look
// the same either way), 0Dh CR column 1, 0Bh cursor up, 0Ch cursor right,
// 1Ah clear screen, 1Eh home, 1Bh ESC.  Other codes below 20h show nothing.
//
// Escape sequences (numbers decimal, missing or 0 counts as 1 where a count or
// a position is meant; every value is clamped to the screen):
//   ESC [ l ; c H / f  locate        ESC [ n A/B/C/D  up/down/right/left
//   ESC [ p ; ... m    colour and attribute (below)
//   ESC [ 2 J          clear the screen, cursor home    ESC [ 0/1 J  part of it
//   ESC [ 0/1/2 K      clear to the end / start / whole line
//   ESC [ n L / M      insert / delete lines
//   ESC [ > 5 h / l    cursor off / on
//   ESC [ s / u  and  ESC [ > s / u   save / restore cursor and attribute
//   ESC *              clear the screen, cursor home
//   ESC = r c          locate, row and column as bytes offset by 20h
//   ESC D / E / M      index down / next line / index up
//   ESC ( x, ESC ) x   character set selection: taken and ignored
// Anything else is taken and ignored; the parser never writes outside the
// planes whatever it is fed.
//
// Colour and attribute numbers: 30-37 black, red, green, yellow, blue, magenta,
// cyan, white (colour only); 40-47 the same colours in reverse; 0 normal,
// 1 highlight, 4 underline, 5 blink, 7 reverse, 8 secret.  A sequence that
// holds attribute numbers sets the attribute to exactly those (so ESC[32;4m
// after ESC[37;7m gives green underlined text, not reversed); one that holds
// only colour numbers keeps the attribute.  0 leaves the colour alone.
// Unknown numbers are ignored.
//
// Clearing (ESC[2J, ESC*, 1Ah, ESC[K, ...) fills the cells with blanks (20h) in
// the current colour without blink, reverse, underline, highlight or secret:
// a clear never paints the screen reversed or underlined.
//
// Text: single bytes (ASCII, half-width katakana A1h-DFh, the PC-98 graphics)
// fill one cell; a Shift-JIS lead byte (81h-9Fh, E0h-FCh) and its trail byte
// (40h-7Eh, 80h-FCh) fill two (TextVram::halves).  A two-byte character that
// would start in column 80 goes to the next line.  A lead byte without a valid
// trail shows as a single cell.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc98/text_vram.h"

namespace pc98 {

class Console {
 public:
  static constexpr int kRows = TextVram::kRows;       // the console area: rows 0-24
  static constexpr int kColumns = TextVram::kColumns;

  explicit Console(TextVram& vram);

  void write(const uint8_t* data, size_t n);
  void write(const char* text);

  // The attribute byte that text is drawn with now (TextVram's layout).
  uint8_t attribute() const;
  // Colour 0-7 in TextVram's GRB order, and the attribute bits set by SGR.
  uint8_t colour = 7;
  uint8_t effects = 0;

  bool cursor_visible = true;
  int cursor_row = 0, cursor_column = 0;

 private:
  enum class State : uint8_t {
    kText, kTrail, kEscape, kCharset, kLocateRow, kLocateColumn, kCsi
  };
  static constexpr int kMaxParameters = 16;
  static constexpr int kMaxValue = 9999;

  void feed(uint8_t byte);
  void control(uint8_t code);
  void escape(uint8_t byte);
  void csi_byte(uint8_t byte);
  void csi_execute(uint8_t final_byte);
  void select_graphic_rendition();
  int parameter(int index, int fallback) const;   // 0 or missing -> fallback

  void put_single(uint16_t code);
  void put_double(uint8_t lead, uint8_t trail);
  void store(int row, int column, uint16_t code, uint8_t half);
  void unpair(int row, int column);
  void advance();
  void line_feed();
  void reverse_line_feed();
  void scroll_up(int top);
  void scroll_down(int top);
  void blank(int from_cell, int to_cell);   // [from, to)
  void clear_screen();
  void locate(int row, int column);

  TextVram& vram_;
  State state_ = State::kText;
  uint8_t lead_ = 0;
  uint8_t locate_row_ = 0;
  // CSI collection.
  std::array<int, kMaxParameters> parameters_{};
  int parameter_count_ = 0;
  bool parameter_open_ = false;
  uint8_t private_marker_ = 0;   // '<', '=', '>' or '?' right after '['
  bool intermediate_ = false;
  // The cursor waits at the bottom right after the last cell was written.
  bool wrap_pending_ = false;
  struct Saved {
    int row = 0, column = 0;
    uint8_t colour = 7, effects = 0;
  } saved_;
  bool changed_ = false;
};

}  // namespace pc98
