/*
 * Checks the way from PC-98 character codes to Unicode and on to the screen as plain text. Single
 * bytes and two-byte codes are looked up first, then UTF-8 is encoded and decoded. The last tests
 * fill a TextVram by hand and read it back through screen_text, which needs the characters, their
 * attributes and the left and right half marks to agree.
 */
#include "host/terminal/pc98_charset.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

#include "pc98/text_vram.h"

namespace {

using pc98::TextVram;

class Charset : public ::testing::Test {
 protected:
  // Character widths come from the locale, as in the program.
  void SetUp() override { std::setlocale(LC_CTYPE, "C.UTF-8"); }
  // The locale belongs to the whole process, so it goes back to "C", the one a program starts
  // with.
  void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

// Half-width katakana keep their order: 0xB1 is 0x10 past 0xA1, and U+FF71 is 0x10 past U+FF61.
// Codes with nothing to show in one column give a blank, never an empty result, so columns stay in
// line.
TEST_F(Charset, SingleByteCodes) {
  struct Case {
    uint8_t code;
    char32_t shown;
  } cases[] = {
      {0x41, U'A'},      {0x5C, U'\\'},   {0x7E, U'~'},
      {0x87, U'█'},      // the traffic window's cursor
      {0x80, U'▁'},      {0x95, U'─'},    {0x98, U'┌'},   {0x9F, U'╯'},
      {0xA1, U'｡'},      {0xA5, U'･'},    {0xB0, U'ｰ'},   {0xB1, U'ｱ'},  {0xDF, U'ﾟ'},
      {0xE0, U'═'},      {0xE9, U'♥'},    {0xF0, U'╳'},
      {0x00, U' '},      {0x0D, U' '},    {0x1B, U' '},   {0x7F, U' '},  {0xA0, U' '},
      {0xF1, U' '},      // a kanji that needs two columns
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::single_byte_char(c.code), c.shown) << std::hex << int(c.code);
}

TEST_F(Charset, TwoByteCodes) {
  host::ShiftJisDecoder decoder;
  struct Case {
    uint16_t code;
    char32_t left, right;
    // A wide glyph fills both columns with left alone, so right is compared only for narrow pairs.
    bool wide;
  } cases[] = {
      {0x82A0, U'あ', U' ', true},
      {0x8366, U'デ', U' ', true},
      {0x8140, U'　', U' ', true},    // the full-width blank
      {0x8260, U'Ａ', U' ', true},
      // The PC-98's own box characters: narrow, joined to the right where
      // they reach out to it.
      {0x86A3, U'─', U'─', false},
      {0x86A5, U'│', U' ', false},
      {0x86B1, U'┌', U'─', false},
      {0x86B5, U'┐', U' ', false},
      {0x86B9, U'└', U'─', false},
      {0x86BD, U'┘', U' ', false},
      {0x86C5, U'├', U'─', false},
      {0x86D5, U'┬', U'─', false},
      // JIS box drawing through CP932.
      {0x849F, U'─', U'─', false},
      {0x84A0, U'│', U' ', false},
      {0x84AA, U'━', U'━', false},
      // The full-width square fills both columns.
      {0x81A1, U'█', U'█', false},
      // No such character.
      {0x86FC, U'\uFFFD', U' ', false},
      {0xFCFC, U'\uFFFD', U' ', false},
  };
  for (const Case& c : cases) {
    host::TwoColumnGlyph g = decoder.glyph(c.code);
    EXPECT_EQ(g.left, c.left) << std::hex << c.code;
    EXPECT_EQ(g.wide, c.wide) << std::hex << c.code;
    if (!c.wide) {
      EXPECT_EQ(g.right, c.right) << std::hex << c.code;
    }
  }
}

TEST_F(Charset, Utf8BothWays) {
  std::u32string text = U"A ｰ █ あ 🙂";
  std::string encoded;
  for (char32_t c : text) encoded += host::utf8(c);
  EXPECT_EQ(encoded, "A ｰ █ あ 🙂");
  EXPECT_EQ(host::from_utf8(encoded), text);
  // The literal is split because "\xFFb" would be read as one hex number. The stray 0xFF gives one
  // replacement mark, and the cut-off E3 81 gives two, one for each byte.
  EXPECT_EQ(host::from_utf8("a\xFF" "b\xE3\x81"), U"a\uFFFDb\uFFFD\uFFFD");
}

// Writes along the row with no check at its end, so text longer than the columns left would run
// into the next row.
void put(TextVram& vram, int row, int column, const char* text) {
  for (size_t i = 0; text[i]; ++i) {
    int index = row * TextVram::kColumns + column + static_cast<int>(i);
    vram.chars[index] = static_cast<uint8_t>(text[i]);
    vram.attrs[index] = 0xE1;   // white, shown
  }
}

TEST_F(Charset, ScreenTextOfTheUsageLine) {
  TextVram vram;
  put(vram, 1, 0, " USAGE : KENBEY CALL");
  host::ShiftJisDecoder decoder;
  // The empty row above still gives its line end, while blank rows below the text give nothing.
  EXPECT_EQ(host::screen_text(vram, decoder), "\n USAGE : KENBEY CALL\n");
}

TEST_F(Charset, ScreenTextKeepsColumnsHidesSecretCellsAndLeavesOutLine25) {
  TextVram vram;
  put(vram, 0, 0, "ab");
  // A two-byte character in columns 2-3, a box line in 4-5.
  vram.chars[2] = vram.chars[3] = 0x82A0;
  vram.halves[2] = TextVram::kLeftHalf;
  vram.halves[3] = TextVram::kRightHalf;
  vram.chars[4] = vram.chars[5] = 0x86A3;
  vram.halves[4] = TextVram::kLeftHalf;
  vram.halves[5] = TextVram::kRightHalf;
  vram.attrs[2] = vram.attrs[3] = vram.attrs[4] = vram.attrs[5] = 0xE1;
  put(vram, 0, 6, "x");
  put(vram, 2, 0, "secret");
  // 0xE0 differs from the 0xE1 of shown text in its lowest bit only. The six hidden cells still
  // take up their columns, which is why "shown" comes after seven blanks.
  for (int c = 0; c < 6; ++c) vram.attrs[2 * 80 + c] = 0xE0;   // not shown
  put(vram, 2, 7, "shown");
  put(vram, 24, 0, "line 25 is the machine's");
  host::ShiftJisDecoder decoder;
  EXPECT_EQ(host::screen_text(vram, decoder), "abあ──x\n\n       shown\n");
}

TEST_F(Charset, ScreenTextOfABrokenPairShowsBlanks) {
  TextVram vram;
  put(vram, 0, 0, "abc");
  vram.chars[1] = 0x82A0;   // a right half whose left was overwritten
  vram.halves[1] = TextVram::kRightHalf;
  host::ShiftJisDecoder decoder;
  // The half without its partner becomes one blank, so the "c" keeps its column.
  EXPECT_EQ(host::screen_text(vram, decoder), "a c\n");
}

}  // namespace
