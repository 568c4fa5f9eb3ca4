/*
 * Checks the small status displays by reading the station's video memory: the clock in row 0, the
 * transmit strip with its label in row 23 and the shift cell in row 22. A clock test sets the
 * station's time, calls clock_update and then compares both the stored text and the cells drawn.
 * The stored text and the last second drawn are globals, so the fixture gives them the same start
 * values before each test.
 */
#include "screen/status_cells.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pc98/virtual_clock.h"
#include "support/harness.h"

namespace kenbey_test {
namespace {

using namespace kenbey;

// The $ is part of the 20 characters stored, but only the 19 before it are drawn.
const char kInitialClock[] = "1989-01-01 00:00:00$";

class StatusCellsTest : public ::testing::Test {
 protected:
  StatusCellsTest() {
    std::memcpy(ClockText, kInitialClock, kClockTextLength);
    // The last second is kept as two decimal digits in one byte, so 30h stands for second 30.
    ClockLastSecond = 0x30;
  }
  void set_time(int year, int month, int day, int hour, int minute, int second) {
    station.clock.set_epoch(pc98::VirtualClock::local_epoch(year, month, day, hour, minute, second));
  }
  std::string clock_text() const { return std::string(ClockText, kClockTextLength); }
  uint16_t cell(int row, int column) const { return station.machine.vram.cell(row, column); }

  TestStation station;
};

struct ClockCase {
  int year, month, day, hour, minute, second;
  const char* text;
};

// The years run from 1980 to 2079, a span in which two year digits fit just one year, and both
// sides of the turn of the century are tried.
TEST_F(StatusCellsTest, ClockConvertsTheCalendarWithItsCentury) {
  for (const ClockCase& c : {ClockCase{1989, 12, 31, 23, 59, 58, "1989-12-31 23:59:58$"},
                             ClockCase{1980, 1, 1, 0, 0, 1, "1980-01-01 00:00:01$"},
                             ClockCase{1999, 12, 31, 23, 59, 59, "1999-12-31 23:59:59$"},
                             ClockCase{2000, 1, 1, 0, 0, 0, "2000-01-01 00:00:00$"},
                             ClockCase{2005, 9, 9, 7, 5, 3, "2005-09-09 07:05:03$"},
                             ClockCase{2026, 12, 20, 10, 4, 2, "2026-12-20 10:04:02$"},
                             ClockCase{2079, 6, 15, 12, 0, 7, "2079-06-15 12:00:07$"}}) {
    // No real second has this value, so the next update must draw.
    ClockLastSecond = 0xFF;
    // The clock fills columns 50 to 68; this mark in the next cell would be lost if the $ were
    // drawn too.
    station.machine.vram.chars[69] = 'q';
    set_time(c.year, c.month, c.day, c.hour, c.minute, c.second);
    clock_update();
    EXPECT_EQ(clock_text(), c.text);
    EXPECT_EQ(station.text_at(0, 50, 19), std::string(c.text, 19));
    EXPECT_EQ(cell(0, 69), 'q') << "the $ is not drawn";
  }
}

TEST_F(StatusCellsTest, ClockDrawsOnlyWhenTheSecondChanges) {
  set_time(1993, 4, 5, 14, 3, 30);   // second 30: as the clock was last drawn at load
  clock_update();
  EXPECT_EQ(clock_text(), kInitialClock);
  EXPECT_EQ(station.row_trimmed(0), "");

  set_time(1993, 4, 5, 14, 3, 27);
  clock_update();
  EXPECT_EQ(clock_text(), "1993-04-05 14:03:27$");
  // Only the second is compared, so 27 after 27 leaves the old minute standing.
  set_time(1993, 4, 5, 14, 4, 27);   // another minute, the same second
  clock_update();
  EXPECT_EQ(clock_text(), "1993-04-05 14:03:27$");
}

TEST_F(StatusCellsTest, DateAndTimeCopies) {
  ClockLastSecond = 0xFF;
  set_time(1989, 12, 31, 23, 59, 58);
  clock_update();
  // Room for the 10 and 8 characters of the two texts, each with its closing zero.
  char date[11], time[9];
  clock_date_text(date);
  clock_time_text(time);
  EXPECT_STREQ(date, "1989-12-31");
  EXPECT_STREQ(time, "23:59:58");
}

TEST_F(StatusCellsTest, StripMovesLeft) {
  for (char c : std::string("XYZ")) strip_put(static_cast<uint8_t>(c));
  EXPECT_EQ(station.text_at(23, 77, 3), "XYZ");
  station.machine.vram.chars[23 * 80 + 40] = 0x2141;   // a high byte strip_put leaves alone
  strip_put('!');
  EXPECT_EQ(station.text_at(23, 76, 4), "XYZ!");
  // The low byte 41h has moved one cell left without its high byte 21h, which stays in column 40.
  EXPECT_EQ(cell(23, 39), 0x0041);
  EXPECT_EQ(cell(23, 40) & 0xFF00, 0x2100);
}

TEST_F(StatusCellsTest, StripClearBlanksTheStripInAboutAnEighthOfASecond) {
  tx_label_show(0);
  // The strip has 65 cells, columns 15 to 79, so 70 characters leave none of them blank.
  for (int i = 0; i < 70; ++i) strip_put('M');
  int64_t start = station.now();
  const uint64_t waits = station.clock.waits;
  strip_clear();
  int64_t took = station.now() - start;
  EXPECT_GE(took, 120 * kMillisecond);
  EXPECT_LE(took, 130 * kMillisecond);
  // A pause a cell, long enough to sleep in the host's kernel; not 6240
  // pauses of 20 microseconds, each spun out.
  EXPECT_LE(station.clock.waits - waits, 2u * 65);
  for (int column = 15; column < 80; ++column) EXPECT_EQ(cell(23, column) & 0xFF, 0) << column;
  EXPECT_EQ(station.text_at(23, 1, 14), "[TXDATA]      ");
}

TEST_F(StatusCellsTest, TransmitLabelLooksAtTheLowByte) {
  struct Case {
    int16_t selector;
    const char* shown;
  };
  for (const Case& c : {Case{0, "[TXDATA]       "}, Case{-1, "               "},
                        Case{0x0100, "[TXDATA]       "}, Case{0x0001, "               "}}) {
    // The strip is filled again for each case, because the label's 15 characters, columns 1 to 15,
    // overwrite its first cell.
    for (int i = 0; i < 65; ++i) strip_put('Q');
    station.machine.vram.chars[23 * 80] = 'q';
    // 0100h has a low byte of zero and shows the label like 0; -1 and 0001h do not, and blank it.
    tx_label_show(c.selector);
    EXPECT_EQ(station.text_at(23, 1, 15), c.shown) << c.selector;
    EXPECT_EQ(cell(23, 15), ' ') << "the label's last cell is the strip's first";
    EXPECT_EQ(cell(23, 0), 'q');
    EXPECT_EQ(cell(23, 16), 'Q');
  }
}

// Only the exact code 1Bh gives F; others give L. 011Bh shows that the whole word is compared
// here, unlike the label's selector.
TEST_F(StatusCellsTest, ShiftCell) {
  struct Case {
    uint16_t code;
    uint16_t word;
  };
  for (const Case& c : {Case{0x1B, 0x0046}, Case{0x1F, 0x004C}, Case{0x00, 0x004C}, Case{0x011B, 0x004C}}) {
    shift_cell_show(c.code);
    EXPECT_EQ(cell(22, 79), c.word) << c.code;
  }
}

}  // namespace
}  // namespace kenbey_test
