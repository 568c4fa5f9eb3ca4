// What the PC-9801's text screen shows for a character code, as Unicode.
//
// Single bytes: ASCII; the JIS X 0201 half-width katakana A1h-DFh; the PC-98
// graphics 80h-9Fh and E0h-F0h (block elements, box pieces, card suits) as the
// PC-98's font draws them.  Codes with nothing to show (controls, the unused
// codes and the kanji F1h-F7h, which need two columns) show as a blank.
//
// Two-byte codes (Shift-JIS, two cells on the screen): CP932 through iconv,
// plus the PC-98's own box-drawing characters of the 86h row, which CP932 does
// not have.
#pragma once

#include <cstdint>
#include <iconv.h>
#include <string>
#include <unordered_map>

namespace pc98 { class TextVram; }

namespace host {

char32_t single_byte_char(uint8_t code);

// How a two-byte character fills its two columns.  A glyph that the terminal
// draws two columns wide (kanji, kana, full-width letters) is `wide`: `left`
// covers both.  The others (box drawing, the full-width square, Greek and
// Cyrillic: narrow in most terminal fonts) are drawn as two narrow glyphs,
// `left` and a companion `right` that keeps lines joined: a horizontal stroke
// where the character reaches out to the right, else a blank.
struct TwoColumnGlyph {
  char32_t left = U' ';
  char32_t right = U' ';
  bool wide = false;
};

class ShiftJisDecoder {
 public:
  ShiftJisDecoder();
  ~ShiftJisDecoder();
  ShiftJisDecoder(const ShiftJisDecoder&) = delete;
  ShiftJisDecoder& operator=(const ShiftJisDecoder&) = delete;

  // The character of code (lead << 8) | trail; U+FFFD when there is none.
  char32_t decode(uint16_t code);
  // Its two columns, with `wide` from the terminal's width of the character
  // (wcwidth under the current locale).
  TwoColumnGlyph glyph(uint16_t code);

 private:
  iconv_t cd_;
  std::unordered_map<uint16_t, char32_t> cache_;
};

// UTF-8 for one character.
std::string utf8(char32_t c);
// Decodes UTF-8 host text; bad bytes become U+FFFD.
std::u32string from_utf8(const std::string& text);

// The screen as plain text: rows 0 to 23 (row 24 is the machine's line),
// trailing blanks cut, up to the last row that shows anything, each row
// ended by a line feed.  For a run without a terminal, and for leaving the
// last screen visible after the terminal is restored.
std::string screen_text(const pc98::TextVram& vram, ShiftJisDecoder& decoder);

}  // namespace host
