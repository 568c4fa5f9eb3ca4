/*
 * Checks the scrolling text window on rows 1 to 21: where characters land, how the cursor glyph
 * 0x87 goes ahead of them, and what a full window does. The fixture resets the window once the
 * station exists; tests then feed it through window_put() and compare video memory with the global
 * TrafficWindow position. For the bottom row they fill the window and set the position directly
 * instead of typing 21 rows.
 */
#include "screen/traffic_window.h"

#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"

namespace kenbey_test {
namespace {

using namespace kenbey;

class TrafficWindowTest : public ::testing::Test {
 protected:
  TrafficWindowTest() { window_reset(); }
  void put(const std::string& text) {
    for (char c : text) window_put(static_cast<uint8_t>(c));
  }
  uint16_t cell(int row, int column) const { return station.machine.vram.cell(row, column); }
  // Rows 1..21 numbered, for a readable failure.
  void fill_rows() {
    // Row 1 holds 'A' and row 21 'U', so after a scroll the letter tells which row a line came
    // from.
    for (int row = 1; row <= 21; ++row) {
      for (int column = 0; column < 80; ++column)
        station.machine.vram.chars[row * 80 + column] = static_cast<uint16_t>('A' + row - 1);
    }
  }
  // Moves the position only and draws no glyph; a test that needs one on the screen writes 0x87
  // itself.
  void cursor_at(uint16_t row, uint16_t column) {
    TrafficWindow.row = row;
    TrafficWindow.column = column;
  }

  TestStation station;
};

TEST_F(TrafficWindowTest, FirstCharacterAndItsCursor) {
  EXPECT_EQ(station.row_trimmed(1), "") << "no glyph before the first character";
  put("A");
  EXPECT_EQ(cell(1, 0), 'A');
  EXPECT_EQ(cell(1, 1), 0x87);
}

TEST_F(TrafficWindowTest, EightiethCharacterWrapsAndStays) {
  put(std::string(79, 'x') + "Y");
  EXPECT_EQ(cell(1, 79), 'Y');
  // The wrap happens with the 80th character itself, not with the next one, so the glyph is
  // already on row 2.
  EXPECT_EQ(cell(2, 0), 0x87);
  EXPECT_EQ(TrafficWindow.row, 2);
  EXPECT_EQ(TrafficWindow.column, 0);
  put("Z");
  EXPECT_EQ(cell(2, 0), 'Z');
  EXPECT_EQ(cell(2, 1), 0x87);
}

TEST_F(TrafficWindowTest, CarriageReturnsEraseTheGlyphAndLeaveEmptyRows) {
  put("\r");
  EXPECT_EQ(cell(1, 0), 0x0000);
  EXPECT_EQ(cell(2, 0), 0x87);
  put("AB\r\rCD");
  EXPECT_EQ(station.row_trimmed(2), "AB");
  EXPECT_EQ(station.row_trimmed(3), "");
  // The text helpers show the glyph 0x87 as '#'.
  EXPECT_EQ(station.row_trimmed(4), "CD#");
}

TEST_F(TrafficWindowTest, CarriageReturnOnTheBottomRowScrolls) {
  fill_rows();
  cursor_at(21, 5);
  station.machine.vram.chars[21 * 80 + 5] = 0x87;
  put("\r");
  EXPECT_EQ(station.row_text(1), std::string(80, 'B')) << "row 1 is lost, row 2 moved up";
  EXPECT_EQ(station.row_text(19), std::string(80, 'T'));
  EXPECT_EQ(station.row_text(20), std::string(5, 'U') + " " + std::string(74, 'U'))
      << "the erased glyph moved up with its row";
  EXPECT_EQ(station.row_text(21), "#" + std::string(79, ' '));
  EXPECT_EQ(TrafficWindow.row, 21);
  EXPECT_EQ(TrafficWindow.column, 0);
  EXPECT_EQ(station.row_text(22), std::string(80, ' ')) << "below the window untouched";
  EXPECT_EQ(station.row_text(0), std::string(80, ' ')) << "above the window untouched";
}

TEST_F(TrafficWindowTest, CharacterInTheLastCellScrollsAndStaysVisible) {
  fill_rows();
  cursor_at(21, 79);
  put("*");
  // The character is drawn on row 21, then the scroll carries it up to row 20.
  EXPECT_EQ(cell(20, 79), '*');
  EXPECT_EQ(cell(20, 78), 'U');
  EXPECT_EQ(station.row_text(21), "#" + std::string(79, ' '));
}

TEST_F(TrafficWindowTest, ControlCodesAreDrawnAsCharacters) {
  // Here a line feed is drawn and takes a cell like any other character; it does not move to a new
  // row as a carriage return does.
  put("\n\x01");
  EXPECT_EQ(cell(1, 0), 0x0A);
  EXPECT_EQ(cell(1, 1), 0x01);
  EXPECT_EQ(TrafficWindow.column, 2);
}

TEST_F(TrafficWindowTest, ScrollingMovesCharactersNotAttributes) {
  auto& attrs = station.machine.vram.attrs;
  const uint8_t row4_attribute = attrs[4 * 80];
  for (int column = 0; column < 80; ++column) {
    attrs[5 * 80 + column] = 0x45;
    station.machine.vram.chars[6 * 80 + column] = 'k';
  }
  cursor_at(21, 0);
  put("\r");
  // The 'k' came up from row 6 while 0x45 stayed on row 5; had attributes scrolled too, 0x45 would
  // now be on row 4.
  EXPECT_EQ(cell(5, 0), 'k');
  EXPECT_EQ(attrs[5 * 80], 0x45);
  EXPECT_EQ(attrs[4 * 80], row4_attribute);
}

TEST_F(TrafficWindowTest, SeparatorFillsARowAndMovesToTheNext) {
  put("RRR");
  // The position is behind "RRR", so the line of dashes starts on the next row and leaves the text
  // alone.
  draw_separator();
  EXPECT_EQ(station.row_trimmed(1), "RRR");
  EXPECT_EQ(station.row_text(2), std::string(80, '-'));
  EXPECT_EQ(station.row_trimmed(3), "#");
  EXPECT_EQ(TrafficWindow.row, 3);
  EXPECT_EQ(TrafficWindow.column, 0);
}

}  // namespace
}  // namespace kenbey_test
