// The memory-selection menu: the box, the memory texts written into it, the
// key returned unchanged and the traffic window put back.
#include "screen/memory_menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "messages/stores.h"
#include "platform/platform.h"
#include "base/console.h"
#include "support/harness.h"

namespace kenbey {
namespace {

using kenbey_test::kMillisecond;
using kenbey_test::TestStation;
using pc98::TextVram;

// Keeps the screen as the display was last asked to show it while the menu
// was up.
class MenuSnapshot : public pc98::Display {
 public:
  // Runs on each display update and looks for an 'S' in the low bytes of row 15, columns 21 to 35,
  // where the menu's SELECT line has its first letter in column 22.
  void present(const TextVram& vram, const pc98::StatusLine&, bool, int, int) override {
    for (int column = 21; column < 36; ++column)
      if ((vram.cell(15, column) & 0xFF) == 'S') {
        // Replaces any earlier copy, so the last matching screen is the one that stays.
        shown = vram;
        taken = true;
        return;
      }
  }
  bool taken = false;
  TextVram shown;
};

// Returns the low bytes as they are, without the '~' and '#' that row_text() puts in. A cell of 0
// therefore comes back as a zero byte and does not match an expected blank.
std::string cells_text(const TextVram& vram, int row, int column, int length) {
  std::string text;
  for (int c = column; c < column + length; ++c) text += static_cast<char>(vram.cell(row, c) & 0xFF);
  return text;
}

class MemoryMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LineColours = LineColourSettings{};
    LineColours.messel = 33;
    // The bank is global and keeps its texts between tests; zeroing it makes each memory that a
    // test does not fill an empty string.
    std::memset(MemoryBank, 0, sizeof MemoryBank);
    // Attached after the station's constructor has attached its own display, so that the updates
    // reach the snapshot.
    station.machine.attach_display(&snapshot);
    // A traffic window full of text, as the console left it in a cycle.
    for (int row = 1; row <= 21; ++row)
      for (int column = 0; column < 80; ++column)
        platform::vram_write(static_cast<uint16_t>(row * 160 + column * 2),
                             static_cast<uint16_t>('A' + (row + column) % 26));
    // The letters shift by one from row to row, so a row put back in the wrong place would differ.
    // Row 21 is not kept because the menu leaves it blank; index 0 stays unused.
    for (int row = 1; row <= 20; ++row) window_before[row] = station.row_text(row);
  }

  int open_menu_and_press(const std::string& key) {
    // The key arrives half a second of machine time later, when the menu is already up and waiting
    // for it. Counting from now() lets a test call this more than once.
    station.type_at(station.now() + 500 * kMillisecond, key);
    output_redirect(1);   // as in an operating cycle
    int result = memory_menu();
    // Printed while output should still be redirected: if the menu left standard output on the
    // screen, this text would show up there.
    platform::print("lost");
    output_redirect(0);
    return result;
  }

  TestStation station;
  MenuSnapshot snapshot;
  std::string window_before[21];
};

TEST_F(MemoryMenuTest, ShowsTheMemoriesInTheBoxAndPutsTheWindowBack) {
  std::string long_text(60, 'L');
  // A running alphabet instead of one repeated letter, so that a text cut or shifted by one
  // character is noticed.
  for (int i = 0; i < 60; ++i) long_text[i] = static_cast<char>('a' + i % 26);
  std::strcpy(memory_text(0), long_text.c_str());
  std::strcpy(memory_text(1), "0123456789$after the dollar");
  std::strcpy(memory_text(2), "abc");
  // Number 3 is skipped on purpose and stays empty; memory i is shown on row 5 + i, so row 8 must
  // be blank.
  std::strcpy(memory_text(4), "line\nbreak");

  EXPECT_EQ(open_menu_and_press("7"), 0x37);

  ASSERT_TRUE(snapshot.taken);
  const TextVram& vram = snapshot.shown;
  // Borders and sides, two columns each, from video column 19 to 76.
  EXPECT_EQ(vram.cell(4, 19), 0x86B1);
  EXPECT_EQ(vram.cell(4, 21), 0x86A3);
  EXPECT_EQ(vram.cell(4, 75), 0x86B5);
  EXPECT_EQ(vram.cell(16, 19), 0x86B9);
  EXPECT_EQ(vram.cell(16, 75), 0x86BD);
  for (int row = 5; row <= 15; ++row) {
    EXPECT_EQ(vram.cell(row, 19), 0x86A5) << row;
    EXPECT_EQ(vram.cell(row, 75), 0x86A5) << row;
  }
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(cells_text(vram, 5 + i, 21, 4), "[" + std::to_string(i) + "] ") << i;
  // The inside of the box is 54 columns, 21 to 74: four for the "[0] " label and 50 for the text.
  // Here 14 characters and 40 blanks fill it.
  EXPECT_EQ(cells_text(vram, 15, 21, 54), " SELECT MSG No" + std::string(40, ' '));

  EXPECT_EQ(cells_text(vram, 5, 25, 50), long_text.substr(0, 50)) << "cut at 50 characters";
  EXPECT_EQ(cells_text(vram, 6, 25, 50), "0123456789" + std::string(40, ' ')) << "cut at $";
  EXPECT_EQ(cells_text(vram, 7, 25, 50), "abc" + std::string(47, ' '));
  EXPECT_EQ(cells_text(vram, 8, 25, 50), std::string(50, ' ')) << "an empty memory";
  // "line" takes columns 25 to 28, so the line feed is the cell in column 29.
  EXPECT_EQ(vram.cell(9, 29), '\n') << "control codes are written as codes";
  EXPECT_EQ(vram.attribute(6, 25) >> 5, 6) << "messel, yellow";
  EXPECT_FALSE(vram.attribute(6, 25) & TextVram::kAttrReverse);

  // Afterwards: rows 1 to 20 as before, row 21 blank, all of it white, normal.
  for (int row = 1; row <= 20; ++row) EXPECT_EQ(station.row_text(row), window_before[row]) << row;
  EXPECT_EQ(station.row_text(21), std::string(80, ' '));
  for (int row = 1; row <= 21; ++row)
    for (int column : {0, 25, 79})
      EXPECT_EQ(station.machine.vram.attribute(row, column) & ~TextVram::kAttrVisible, 7 << 5)
          << row << "," << column;
  EXPECT_EQ(station.row_trimmed(22), "") << "standard output is the null device again";
}

TEST_F(MemoryMenuTest, ReturnsTheKeyUnjudged) {
  EXPECT_EQ(open_menu_and_press("\x1b"), 0x1B);
  EXPECT_EQ(open_menu_and_press("x"), 'x');
}

TEST_F(MemoryMenuTest, ProgrammedKeyGivesItsFirstCharacterAndKeepsTheRest) {
  // Zero-filled, so apart from the first key's text at the start of the table the definitions are
  // empty.
  uint8_t table[400] = {};
  std::strcpy(reinterpret_cast<char*>(table), "3RD");
  platform::function_keys_write_all(table);
  station.keys.function_key(1);
  output_redirect(1);
  EXPECT_EQ(memory_menu(), '3');
  output_redirect(0);
  // The menu takes a single character; the other two must still be waiting, in order, for the next
  // console reads.
  EXPECT_EQ(platform::dos_console_input(), 'R');
  EXPECT_EQ(platform::dos_console_input(), 'D');
}

TEST(MenuPutTextTest, StopsAtFiftyCharactersZeroOrDollar) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {std::string(70, 'q'), std::string(50, 'q')},
      {"ten chars!$hidden", "ten chars!"},
      {"abc", "abc"},
      {"", ""},
  };
  // This test has no fixture, and menu_put_text() draws on the attached machine, so a station must
  // exist before the first call.
  TestStation station;
  for (const Case& c : cases) {
    // The dots show which cells were written. For "abc" the row must read 25 dots, the text and 52
    // dots, so neither the end mark nor any padding may be drawn.
    for (int column = 0; column < 80; ++column) platform::vram_write(static_cast<uint16_t>(5 * 160 + column * 2), '.');
    menu_put_text(c.text.c_str(), 25, 5);
    std::string expected = std::string(25, '.') + c.shown + std::string(55 - c.shown.size(), '.');
    EXPECT_EQ(station.row_text(5), expected) << c.text;
  }
}

}  // namespace
}  // namespace kenbey
