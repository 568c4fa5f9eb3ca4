// The console: text and sequences into the cells and attributes of both planes.
#include "pc98/console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>

namespace {

using pc98::Console;
using pc98::TextVram;

constexpr uint8_t kWhite = TextVram::kAttrNormal;   // E1h
// The attribute byte a test expects: the colour moved to its bits, the effects, and the visible
// bit unless the text is secret.
constexpr uint8_t attr(uint8_t colour, uint8_t effects = 0, bool visible = true) {
  return static_cast<uint8_t>((colour << TextVram::kAttrColourShift) | effects |
                              (visible ? TextVram::kAttrVisible : 0));
}

// A console whose screen has been cleared, as the station always does first.
struct Screen {
  // Must stay declared before the console, which is constructed from it; members are built in the
  // order of their declaration.
  TextVram vram;
  Console console{vram};
  Screen() { put("\x1b[2J"); }
  // Passes the length along, so zero bytes may be part of the input. The console keeps its state
  // between calls, and a sequence may be split over two of them.
  void put(const std::string& bytes) {
    console.write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  // Takes the low byte of each cell, which suits single-byte text; a cell holding 82A0h would give
  // just A0h.
  std::string text(int row, int column, int length) const {
    std::string out;
    for (int c = column; c < column + length; ++c) out += static_cast<char>(vram.cell(row, c) & 0xFF);
    return out;
  }
  // Trailing blanks are cut. On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0,
  // so the result is empty.
  std::string row(int r) const {
    std::string out = text(r, 0, 80);
    return out.substr(0, out.find_last_not_of(' ') + 1);
  }
};

// Rows and columns count from 0 here, while the sequences in the input count from 1.
struct Case {
  const char* name;
  std::string input;
  int row, column;        // where `text` must stand
  std::string text;
  uint8_t attribute;      // of the first cell of `text`
  int cursor_row, cursor_column;
};

// Found by GoogleTest through the argument's namespace; a failure then shows the case's name
// instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ConsoleCases : public ::testing::TestWithParam<Case> {};

TEST_P(ConsoleCases, DrawsIntoThePlanes) {
  const Case& c = GetParam();
  Screen s;
  s.put(c.input);
  EXPECT_EQ(s.text(c.row, c.column, static_cast<int>(c.text.size())), c.text);
  EXPECT_EQ(s.vram.attribute(c.row, c.column), c.attribute);
  EXPECT_EQ(s.console.cursor_row, c.cursor_row);
  EXPECT_EQ(s.console.cursor_column, c.cursor_column);
}

// Fills one row exactly. On an upper row the cursor then goes to the start of the next; on the
// bottom row it waits in column 79, and the scroll comes with the next character.
const std::string k80(80, 'x');

// ESC[3;5H puts X at row 2, column 4, and ESC = takes each position as a byte plus 20h, so 22h 25h
// means row 2, column 5. In the attribute cases a colour number alone keeps the effects, while an
// effect number replaces the earlier ones. In cursor_moves the row goes 9, 7, 8 and the column 9,
// 6, 11, where X is drawn.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ConsoleCases,
    ::testing::Values(
        Case{"plain_text", "AB", 0, 0, "AB", kWhite, 0, 2},
        Case{"locate_line_then_column", "\x1b[3;5HX", 2, 4, "X", kWhite, 2, 5},
        Case{"locate_zero_is_one", "\x1b[9;9H\x1b[0;0HX", 0, 0, "X", kWhite, 0, 1},
        Case{"locate_clamped", "\x1b[99;200HX", 24, 79, "X", kWhite, 24, 79},
        Case{"locate_f_and_default", "\x1b[5;5f\x1b[HX", 0, 0, "X", kWhite, 0, 1},
        Case{"colour_then_underline", "\x1b[32;4mG", 0, 0, "G", attr(TextVram::kColourGreen, TextVram::kAttrUnderline), 0, 1},
        Case{"attribute_replaces_reverse", "\x1b[37;7m\x1b[32;4mG", 0, 0, "G", attr(TextVram::kColourGreen, TextVram::kAttrUnderline), 0, 1},
        Case{"colour_only_keeps_attribute", "\x1b[7m\x1b[31mR", 0, 0, "R", attr(TextVram::kColourRed, TextVram::kAttrReverse), 0, 1},
        Case{"zero_keeps_colour", "\x1b[34;7m\x1b[34;0mB", 0, 0, "B", attr(TextVram::kColourBlue), 0, 1},
        Case{"blink_yellow", "\x1b[33;5mY", 0, 0, "Y", attr(TextVram::kColourYellow, TextVram::kAttrBlink), 0, 1},
        Case{"highlight_cyan", "\x1b[36;1mC", 0, 0, "C", attr(TextVram::kColourCyan, TextVram::kAttrHighlight), 0, 1},
        Case{"magenta_reverse", "\x1b[35;7mM", 0, 0, "M", attr(TextVram::kColourMagenta, TextVram::kAttrReverse), 0, 1},
        Case{"secret", "\x1b[37;8mS", 0, 0, "S", attr(TextVram::kColourWhite, 0, false), 0, 1},
        Case{"unknown_numbers_ignored", "\x1b[32;4m\x1b[99;0mN", 0, 0, "N", attr(TextVram::kColourGreen), 0, 1},
        Case{"background_numbers_reverse", "\x1b[41mR", 0, 0, "R", attr(TextVram::kColourRed, TextVram::kAttrReverse), 0, 1},
        Case{"empty_sgr_is_normal", "\x1b[32;7m\x1b[mN", 0, 0, "N", attr(TextVram::kColourGreen), 0, 1},
        Case{"black", "\x1b[30;0mK", 0, 0, "K", attr(TextVram::kColourBlack), 0, 1},
        Case{"column_80_moves_to_next_line", k80, 0, 79, "x", kWhite, 1, 0},
        Case{"line_24_full_moves_to_25_without_scroll", "\x1b[24;1H" + k80, 23, 0, "xx", kWhite, 24, 0},
        Case{"bottom_line_full_waits", "\x1b[25;1H" + k80, 24, 79, "x", kWhite, 24, 79},
        Case{"text_past_bottom_scrolls", "\x1b[25;80HAB", 23, 79, "A", kWhite, 24, 1},
        Case{"cr_lf", "AB\r\nC", 1, 0, "C", kWhite, 1, 1},
        Case{"lf_starts_the_line", "AB\nC", 1, 0, "C", kWhite, 1, 1},
        Case{"backspace_overwrites", "AB\bC", 0, 0, "AC", kWhite, 0, 2},
        Case{"backspace_to_line_above", "\x1b[2;1H\bZ", 0, 79, "Z", kWhite, 1, 0},
        Case{"tab_to_multiple_of_8", "A\tB", 0, 8, "B", kWhite, 0, 9},
        Case{"cursor_moves", "\x1b[10;10H\x1b[2A\x1b[3D\x1b[B\x1b[5CX", 8, 11, "X", kWhite, 8, 12},
        Case{"cursor_moves_clamped", "\x1b[99A\x1b[99DX", 0, 0, "X", kWhite, 0, 1},
        Case{"save_restore", "\x1b[5;5H\x1b[s\x1b[1;1H\x1b[uX", 4, 4, "X", kWhite, 4, 5},
        Case{"pc98_save_restore", "\x1b[5;5H\x1b[>s\x1b[1;1H\x1b[>uX", 4, 4, "X", kWhite, 4, 5},
        Case{"erase_to_end_of_line", "ABCDEF\x1b[1;3H\x1b[K", 0, 0, "AB    ", kWhite, 0, 2},
        Case{"escape_equals_locate", "\x1b=\x22\x25X", 2, 5, "X", kWhite, 2, 6},
        Case{"half_width_katakana", "\xb1\xb0", 0, 0, "\xb1\xb0", kWhite, 0, 2},
        Case{"lead_without_trail_is_single", "\x81\x1b[1;5HQ", 0, 0, "\x81", kWhite, 0, 5},
        Case{"broken_sequence_dropped", "\x1b[3\x1b[2;2HX", 1, 1, "X", kWhite, 1, 2}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Console, ClearFillsBlanksInTheColourWithoutEffects) {
  Screen s;
  // Reverse is switched on before the clear, so the blanks would show it if the clear took over
  // the whole current attribute.
  s.put("\x1b[10;10HJUNK\x1b[32;7m\x1b[2J");
  for (int cell = 0; cell < TextVram::kCells; ++cell) {
    ASSERT_EQ(s.vram.chars[cell], 0x20) << cell;
    ASSERT_EQ(s.vram.attrs[cell], attr(TextVram::kColourGreen)) << cell;
  }
  EXPECT_EQ(s.console.cursor_row, 0);
  EXPECT_EQ(s.console.cursor_column, 0);
  s.put("R");   // text after the clear keeps the reverse attribute
  EXPECT_EQ(s.vram.attribute(0, 0), attr(TextVram::kColourGreen, TextVram::kAttrReverse));
}

TEST(Console, PowersOnWithWhiteTextAtHomeLeavingThePlanesAlone) {
  TextVram vram;
  // Built without Screen, whose constructor would clear the planes. Cells still 0 and not 20h show
  // that construction draws nothing.
  Console console(vram);
  EXPECT_EQ(vram.cell(12, 40), 0);
  EXPECT_EQ(vram.attribute(12, 40), 0);
  EXPECT_TRUE(console.cursor_visible);
  EXPECT_EQ(console.attribute(), kWhite);
  EXPECT_EQ(console.cursor_row, 0);
  EXPECT_EQ(console.cursor_column, 0);
}

TEST(Console, CursorOffAndOn) {
  Screen s;
  // The sense is inverted: h hides the cursor and l shows it again.
  s.put("\x1b[>5h");
  EXPECT_FALSE(s.console.cursor_visible);
  s.put("\x1b[>1h");   // the function-key line switch leaves the cursor alone
  EXPECT_FALSE(s.console.cursor_visible);
  s.put("\x1b[>5l");
  EXPECT_TRUE(s.console.cursor_visible);
}

TEST(Console, ScrollMovesEveryRowUpAndBlanksTheBottom) {
  Screen s;
  // The line feed on the bottom row causes the scroll: "second" moves from row 1 to row 0,
  // "bottom" from 24 to 23, and "top" is lost.
  s.put("top\x1b[2;1Hsecond\x1b[25;1Hbottom\r\n");
  EXPECT_EQ(s.row(0), "second");
  EXPECT_EQ(s.row(23), "bottom");
  EXPECT_EQ(s.row(24), "");
  EXPECT_EQ(s.console.cursor_row, 24);
}

TEST(Console, TwoByteCharacterFillsTwoCells) {
  Screen s;
  s.put("\x1b[32;0m\x82\xa0Z");
  // Both cells hold the full code, lead byte high; the halves plane alone tells the left one from
  // the right.
  EXPECT_EQ(s.vram.cell(0, 0), 0x82A0);
  EXPECT_EQ(s.vram.cell(0, 1), 0x82A0);
  EXPECT_EQ(s.vram.halves[0], TextVram::kLeftHalf);
  EXPECT_EQ(s.vram.halves[1], TextVram::kRightHalf);
  EXPECT_EQ(s.vram.attribute(0, 1), attr(TextVram::kColourGreen));
  EXPECT_EQ(s.vram.cell(0, 2), 'Z');
  EXPECT_EQ(s.console.cursor_column, 3);
}

TEST(Console, TwoByteCharacterThatWouldStartInColumn80GoesToTheNextLine) {
  Screen s;
  s.put("\x1b[1;80H\x88\x9f");
  // The last column stays blank, since a character must not be split over two rows. Its halves
  // land in cells 80 and 81, the first two of row 1.
  EXPECT_EQ(s.vram.cell(0, 79), 0x20);
  EXPECT_EQ(s.vram.cell(1, 0), 0x889F);
  EXPECT_EQ(s.vram.halves[81], TextVram::kRightHalf);
  EXPECT_EQ(s.console.cursor_row, 1);
  EXPECT_EQ(s.console.cursor_column, 2);
}

TEST(Console, OverwritingHalfACharacterBlanksTheOtherHalf) {
  Screen s;
  // The two characters take cells 0-1 and 2-3. X goes to cell 1, the right half of the first, so
  // cell 0 must turn into a single blank while the second character stays whole.
  s.put("\x82\xa0\x82\xa0\x1b[1;2HX");
  EXPECT_EQ(s.vram.cell(0, 0), 0x20);
  EXPECT_EQ(s.vram.halves[0], TextVram::kSingle);
  EXPECT_EQ(s.vram.cell(0, 1), 'X');
  EXPECT_EQ(s.vram.halves[2], TextVram::kLeftHalf);
}

TEST(Console, WriteBumpsTheGeneration) {
  Screen s;
  uint32_t before = s.vram.generation;
  s.put("A");
  // Only a change is required, not a step of one, so a write may raise the number more than once.
  EXPECT_NE(s.vram.generation, before);
}

// Arbitrary bytes: never outside the planes, the cursor always on the screen,
// every two-byte character whole.
TEST(Console, SurvivesArbitraryBytes) {
  Screen s;
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(1993);
  // Biased towards the interesting bytes so that sequences really form.
  const std::string alphabet = "\x1b[;>?=*()0123456789HJKmhlsuABCDLMf\r\n\b\t\x0b\x0c\x1a\x1e\x81\x82\xa0\xe0\xfc\x7f\xff";
  std::string bytes;
  // About a third of the bytes are drawn from all 256 values, the rest from the alphabet above.
  for (int i = 0; i < 200000; ++i) {
    bytes += (random() % 3 == 0) ? static_cast<char>(random() & 0xFF)
                                 : alphabet[random() % alphabet.size()];
  }
  // Pieces of 37 bytes cut sequences and two-byte characters at arbitrary places, so the state
  // carried between writes is tried too. The cursor is checked after each piece, as a later move
  // could hide a bad position.
  for (size_t at = 0; at < bytes.size(); at += 37) {
    s.put(bytes.substr(at, 37));
    ASSERT_GE(s.console.cursor_row, 0);
    ASSERT_LT(s.console.cursor_row, TextVram::kRows);
    ASSERT_GE(s.console.cursor_column, 0);
    ASSERT_LT(s.console.cursor_column, TextVram::kColumns);
  }
  // Long numbers and many parameters are bounded too.
  s.put("\x18\x18\x18");   // whatever state the bytes left: CAN ends it
  // 5000 nines would overflow an integer if they were simply added up, and the 301 semicolons make
  // 302 parameters.
  s.put("\x1b[" + std::string(5000, '9') + ";" + std::string(300, ';') + "99999H");
  // An ordinary locate must still work after that; the cursor check at the end expects its row 1,
  // column 1.
  s.put("\x1b[2;2H");
  for (int row = 0; row < TextVram::kRows; ++row) {
    for (int column = 0; column < TextVram::kColumns; ++column) {
      int cell = row * TextVram::kColumns + column;
      if (s.vram.halves[cell] == TextVram::kLeftHalf) {
        // Checked before the neighbour is read: from column 79, cell + 1 would be the first cell
        // of the next row, or lie past the plane on the last one.
        ASSERT_LT(column, TextVram::kColumns - 1);
        ASSERT_EQ(s.vram.halves[cell + 1], TextVram::kRightHalf) << row << "," << column;
        // The halves must also carry the same code, or the pair would be made of two different
        // characters.
        ASSERT_EQ(s.vram.chars[cell + 1], s.vram.chars[cell]);
      } else if (s.vram.halves[cell] == TextVram::kRightHalf) {
        // The mirrored check: a right half in column 0 would have its left half on the row above.
        // Together the two branches rule out a lone half on either side.
        ASSERT_GT(column, 0);
        ASSERT_EQ(s.vram.halves[cell - 1], TextVram::kLeftHalf) << row << "," << column;
      }
    }
  }
  EXPECT_EQ(s.console.cursor_row, 1);
  EXPECT_EQ(s.console.cursor_column, 1);
}

}  // namespace
