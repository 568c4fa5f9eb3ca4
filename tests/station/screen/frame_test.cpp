// The title screen, the main frame, their texts and the seconds wait.
#include "base/header_texts.h"
#include "screen/frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "morse/morse.h"
#include "platform/platform.h"
#include "base/console.h"
#include "support/harness.h"

namespace kenbey {
namespace {

using kenbey_test::kMillisecond;
using kenbey_test::kSecond;
using kenbey_test::TestStation;
using pc98::TextVram;

// The array size counts the terminating zero, so tests use sizeof kTitle - 1, which is 18, as the
// length of the visible text.
constexpr char kTitle[] = "[ KENBEY Ver1.42 ]";

// Console colour 30..37 as TextVram keeps it (GRB: 1 blue, 2 red, 4 green).
int grb(int console_colour) {
  // Indexed by colour minus 30: 33 reads index 3 and gives 2 + 4 = 6, red with green, while 36
  // gives 4 + 1 = 5, green with blue. An argument outside 30 to 37 would read beyond the table.
  static const int kGrb[8] = {0, 2, 4, 6, 1, 3, 5, 7};
  return kGrb[console_colour - 30];
}
// The colour is the top three bits of the attribute byte. The shift drops the effect bits below
// it, so reverse, blink or underline cannot disturb a comparison with grb().
int colour_at(const TextVram& vram, int row, int column) { return vram.attribute(row, column) >> 5; }

class FrameTest : public ::testing::Test {
 protected:
  // These settings are globals that outlive a test, so each test starts from the same values. The
  // station member already exists here, because members are built before SetUp runs.
  void SetUp() override {
    LineColours = LineColourSettings{};
    crtmode = 0;
    MorseSpeed = 5;
  }
  TestStation station;
};

TEST_F(FrameTest, HeaderTextsAreEightyCharactersWithTheirFreeColumns) {
  header_texts_build();
  ASSERT_EQ(std::strlen(HeaderLine), 80u);
  ASSERT_EQ(std::strlen(CatalogueHeader), 80u);
  std::string header = HeaderLine;
  EXPECT_EQ(header.substr(0, sizeof kTitle - 1), kTitle);
  EXPECT_EQ(header.substr(29, 40), std::string(40, ' ')) << "room for the automatic CQ and the clock";
  EXPECT_NE(header[78], ' ') << "the credit text ends in column 78";
  EXPECT_EQ(header[79], ' ');
  std::string catalogue = CatalogueHeader;
  std::string expected = std::string(kTitle) + "  MESSAGE/FKY file read";
  EXPECT_EQ(catalogue, expected + std::string(80 - expected.size(), ' '));
}

TEST_F(FrameTest, RulerMarksEveryFifthAndTenthColumn) {
  ASSERT_EQ(std::strlen(Ruler), 80u);
  for (int k = 0; k < 80; ++k) {
    // k counts from 0 and the ruler from 1: k = 4 expects '|', k = 9 expects '1' and k = 79
    // expects '8'. Tens are tested first because they are multiples of five too.
    uint8_t expected = (k + 1) % 10 == 0 ? static_cast<uint8_t>('0' + (k + 1) / 10)
                       : (k + 1) % 5 == 0 ? '|'
                                          : 0xB0;
    EXPECT_EQ(static_cast<uint8_t>(Ruler[k]), expected) << "column " << k;
  }
  EXPECT_EQ(Ruler[79], '8');
}

TEST_F(FrameTest, MainFrameDrawsHeaderRulerAndStatusLine) {
  header_texts_build();
  // Four different colours, so a line drawn with another line's setting is caught.
  LineColours.line1 = 36;
  LineColours.line23 = 33;
  LineColours.line24 = 32;
  LineColours.line25 = 35;
  console_locate(1, 12);
  platform::print("left over from the selection screen");

  main_frame_draw();

  const TextVram& vram = station.machine.vram;
  EXPECT_EQ(station.row_text(0), HeaderLine);
  EXPECT_TRUE(vram.attribute(0, 0) & TextVram::kAttrReverse);
  EXPECT_EQ(colour_at(vram, 0, 79), grb(36));
  // Compared as raw codes, because row_text() would turn each 0xB0 into '~' and hide a different
  // code in its place.
  std::vector<uint8_t> ruler(Ruler, Ruler + 80);
  EXPECT_EQ(station.row_codes(22), ruler);
  EXPECT_TRUE(vram.attribute(22, 40) & TextVram::kAttrReverse);
  EXPECT_EQ(colour_at(vram, 22, 40), grb(33));
  EXPECT_EQ(station.row_text(23), std::string(80, ' '));
  for (int column : {0, 79}) {
    EXPECT_TRUE(vram.attribute(23, column) & TextVram::kAttrUnderline) << column;
    EXPECT_EQ(colour_at(vram, 23, column), grb(32)) << column;
  }
  for (int row = 1; row <= 21; ++row) EXPECT_EQ(station.row_trimmed(row), "") << row;
  EXPECT_EQ(station.row_trimmed(24), "");

  const pc98::Console& console = station.machine.console;
  EXPECT_FALSE(console.cursor_visible);
  EXPECT_EQ(console.cursor_row, 9);
  EXPECT_EQ(console.cursor_column, 0);
  EXPECT_EQ(console.colour, grb(35)) << "line25 stays current";
  EXPECT_EQ(console.effects, 0);
}

// The screen as the title shows it when its first Morse letter starts.
struct TitleSnapshot {
  bool taken = false;
  TextVram vram;
};

// Wraps the station's port hook to copy the screen in the middle of title_screen(), which leaves
// nothing on the screen to look at once it returns. Both arguments are held by reference, so the
// snapshot must outlive the last port write of the test.
void watch_first_prompt(TestStation& station, TitleSnapshot& snapshot) {
  auto record = station.machine.port_write_hook;
  station.machine.port_write_hook = [&station, &snapshot, record](uint16_t port, uint8_t value) {
    if (port == 0x37 && !snapshot.taken) {
      snapshot.vram = station.machine.vram;
      snapshot.taken = true;
    }
    // The earlier hook still gets each write; without this call port_writes would stay empty and
    // the count of sounds at the end of the title test would be 0.
    record(port, value);
  };
}

TEST_F(FrameTest, TitleScreenShowsPictureLogoAndUpperCasedCall) {
  LineColours.line24 = 36;
  TitleSnapshot shown;
  watch_first_prompt(station, shown);
  // A writable array, since title_screen() changes the letters in place.
  char call[] = "qa1aaa";

  title_screen(call);

  EXPECT_STREQ(call, "QA1AAA");
  ASSERT_TRUE(shown.taken);
  const TextVram& vram = shown.vram;

  // The call-sign line: console line 16 from column 20.
  std::string call_row;
  // Console lines and columns count from 1 and cells from 0, hence row 15 and column 19. The 20
  // cells up to column 38 hold exactly the expected text.
  for (int c = 19; c < 39; ++c) call_row += static_cast<char>(vram.cell(15, c));
  EXPECT_EQ(call_row, "== my call QA1AAA ==");
  EXPECT_EQ(colour_at(vram, 15, 19), grb(36));

  // The box and its shadow, from video column 9.
  EXPECT_EQ(vram.cell(2, 9), 0x86B1);
  EXPECT_EQ(vram.cell(2, 11), 0x86A3);
  EXPECT_EQ(vram.cell(2, 65), 0x86B5);
  EXPECT_EQ(vram.cell(2, 67), 0x20) << "the top row is 58 columns";
  EXPECT_EQ(vram.cell(3, 65), 0x86C5);
  EXPECT_EQ(vram.cell(3, 67), 0x86B5);
  // Box glyphs are two columns wide. The shadow repeats the right and bottom edges one row lower
  // and two columns further right: the corner at (2, 65) comes again at (3, 67), and the one at
  // (17, 9) again at (18, 11).
  for (int row = 4; row <= 16; ++row) {
    EXPECT_EQ(vram.cell(row, 9), 0x86A5) << row;
    EXPECT_EQ(vram.cell(row, 65), 0x86A5) << row;
    EXPECT_EQ(vram.cell(row, 67), 0x86A5) << row;
  }
  EXPECT_EQ(vram.cell(17, 9), 0x86B9);
  EXPECT_EQ(vram.cell(17, 11), 0x86D5);
  EXPECT_EQ(vram.cell(17, 65), 0x86BD);
  EXPECT_EQ(vram.cell(17, 67), 0x86A5);
  EXPECT_EQ(vram.cell(18, 11), 0x86B9);
  EXPECT_EQ(vram.cell(18, 67), 0x86BD);
  EXPECT_EQ(vram.cell(21, 9), 0x20) << "the END row is not printed";

  // The logo: squares only in video columns 13 to 62, blinking, one colour a row.
  for (int row = 4; row <= 10; ++row) {
    int squares = 0;
    for (int column = 0; column < 80; ++column) {
      // Only left halves count, so a double-width square is counted once.
      if (vram.cell(row, column) != 0x81A1 || vram.halves[row * 80 + column] != TextVram::kLeftHalf)
        continue;
      ++squares;
      EXPECT_GE(column, 13) << row;
      EXPECT_LE(column + 1, 62) << row;   // its right half
    }
    // Without this a row with no squares at all would pass, as the column limits above are checked
    // only for squares that were found.
    EXPECT_GT(squares, 0) << row;
    EXPECT_TRUE(vram.attribute(row, 13) & TextVram::kAttrBlink) << row;
    EXPECT_EQ(colour_at(vram, row, 13), grb(row + 27)) << row;   // 31 on line 5 ... 37 on 11
  }
  // The full-width title and credit lines.
  EXPECT_EQ(vram.halves[13 * 80 + 27], TextVram::kLeftHalf);
  EXPECT_EQ(vram.halves[15 * 80 + 47], TextVram::kLeftHalf);
  EXPECT_EQ(vram.halves[15 * 80 + 59], TextVram::kLeftHalf);
  // The pair that starts in column 59 also covers 60, so 61 is the first free cell after the text.
  EXPECT_EQ(vram.cell(15, 61), 0x20);

  // KENBEY: 15 dots and dashes, then the two blanks; the screen is left clear.
  int sounds = 0;
  // Counts the writes of 0x06 to the port, one per dot or dash: K 3, E 1, N 2, B 4, E 1 and Y 4
  // make 15.
  for (uint8_t value : station.writes_to(0x37)) sounds += value == 0x06;
  EXPECT_EQ(sounds, 15);
  EXPECT_EQ(station.screen_text(), std::string(25, '\n'));
  EXPECT_TRUE(station.machine.console.cursor_visible);
}

TEST_F(FrameTest, MonochromeLogoBlinksInWhite) {
  // Has to follow SetUp, which sets the mode to 0. White is 7, all three GRB bits, on each logo
  // row instead of the seven colours of the other mode.
  crtmode = 1;
  TitleSnapshot shown;
  watch_first_prompt(station, shown);
  char call[] = "Q0QQQ";
  title_screen(call);
  ASSERT_TRUE(shown.taken);
  for (int row = 4; row <= 10; ++row) {
    EXPECT_TRUE(shown.vram.attribute(row, 13) & TextVram::kAttrBlink) << row;
    EXPECT_EQ(colour_at(shown.vram, row, 13), 7) << row;
  }
}

TEST_F(FrameTest, WaitSecondsCountsChangesOfTheSecond) {
  // Each limit follows from where in a second the wait begins. From 500 ms with n = 2 the first
  // change comes after 500 ms and the second 1 s later, so 1.5 s lies between the limits of 1 and
  // 2 s. Zero and negative counts must take no machine time.
  struct Case {
    int64_t into_second;
    int16_t n;
    int64_t at_least, at_most;
  } cases[] = {
      {999 * kMillisecond, 1, 0, 2 * kMillisecond},   // the second changes just after the call
      {0, 1, 999 * kMillisecond, kSecond + 2 * kMillisecond},
      {500 * kMillisecond, 2, kSecond, 2 * kSecond},
      {0, 0, 0, 0},
      {0, -3, 0, 0},
  };
  for (const Case& c : cases) {
    // Line up machine time on a whole second, then move into it.
    int64_t now = station.now();
    // The outer remainder keeps a time already on a whole second where it is: 0 past the second
    // gives kSecond % kSecond = 0, not a full extra second. The clock runs on from case to case,
    // so each one lines up again.
    station.clock.advance((kSecond - now % kSecond) % kSecond + c.into_second);
    int64_t start = station.now();
    wait_seconds(c.n);
    int64_t took = station.now() - start;
    EXPECT_GE(took, c.at_least) << c.n << " from " << c.into_second;
    EXPECT_LE(took, c.at_most) << c.n << " from " << c.into_second;
  }
}

}  // namespace
}  // namespace kenbey
