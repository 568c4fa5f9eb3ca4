// The console operations: the exact bytes they send, and the switch that
// binds standard output to the null device and back.
#include "base/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/platform.h"
#include "support/harness.h"

namespace kenbey {
namespace {

using kenbey_test::TestStation;

// What `draw` sends to standard output, caught in a file forced onto handle 1.
std::string bytes_sent(TestStation& station, const std::function<void()>& draw) {
  // Truncation makes each call start from an empty file, so the bytes of an earlier call never
  // show up in a later result.
  int file = station.machine.dos.open("sent.bin", pc98::Dos::kWrite | pc98::Dos::kCreate |
                                                      pc98::Dos::kTruncate);
  // The duplicate is the only way back to the console once handle 1 stands for the file.
  int console = platform::dos_dup(platform::kStdOut);
  platform::dos_force_dup(file, platform::kStdOut);
  draw();
  // This must come before handle 1 is given back: bytes still buffered would otherwise go to the
  // console and be missing from the file.
  platform::file_flush(platform::std_out());
  platform::dos_force_dup(console, platform::kStdOut);
  // Both handles are closed on each call because one station serves the whole table of cases, and
  // the file is read only after that.
  platform::dos_close(console);
  platform::dos_close(file);
  return station.read_file("sent.bin");
}

struct SequenceCase {
  const char* what;
  std::function<void()> call;
  const char* bytes;
};

TEST(ConsoleTest, OperationsSendTheirSequences) {
  // The arguments come as column, line and as attribute, colour, but the sequences carry them the
  // other way round: console_locate(20, 5) must send 5;20 and console_colour(7, 37) must send
  // 37;7. Negative arguments are sent as 0, while large ones go out as they are.
  const SequenceCase cases[] = {
      {"locate top left as 0, 0", [] { console_locate(0, 0); }, "\x1b[0;0H"},
      {"locate puts the line first", [] { console_locate(0, 23); }, "\x1b[23;0H"},
      {"locate column and line", [] { console_locate(20, 5); }, "\x1b[5;20H"},
      {"locate negative becomes 0", [] { console_locate(-3, -1); }, "\x1b[0;0H"},
      {"colour puts the colour first", [] { console_colour(7, 37); }, "\x1b[37;7m"},
      {"colour underline green", [] { console_colour(4, 32); }, "\x1b[32;4m"},
      {"colour negative becomes 0", [] { console_colour(7, -5); }, "\x1b[0;7m"},
      {"colour 99 passes unchanged", [] { console_colour(0, 99); }, "\x1b[99;0m"},
      {"large values are not limited", [] { console_colour(1000, 32767); }, "\x1b[32767;1000m"},
      {"clear", [] { console_clear(); }, "\x1b[2J"},
      {"cursor off", [] { console_cursor_off(); }, "\x1b[>5h"},
      {"cursor on", [] { console_cursor_on(); }, "\x1b[>5l"},
  };
  TestStation station;
  for (const SequenceCase& c : cases) {
    EXPECT_EQ(bytes_sent(station, c.call), c.bytes) << c.what;
  }
}

TEST(ConsoleTest, LineAndColumnZeroCountAsOne) {
  TestStation station;
  // Moves the cursor away from the corner first, so that a locate to 0, 0 that did nothing would
  // be noticed.
  console_locate(30, 12);
  console_locate(0, 0);
  EXPECT_EQ(station.machine.console.cursor_row, 0);
  EXPECT_EQ(station.machine.console.cursor_column, 0);
  console_locate(1, 1);
  EXPECT_EQ(station.machine.console.cursor_row, 0);
  EXPECT_EQ(station.machine.console.cursor_column, 0);
  console_locate(20, 5);
  EXPECT_EQ(station.machine.console.cursor_row, 4);
  EXPECT_EQ(station.machine.console.cursor_column, 19);
}

TEST(ConsoleTest, RedirectBindsStandardOutputToNulAndBack) {
  TestStation station;
  console_locate(1, 3);
  platform::print("before");

  output_redirect(1);
  console_clear();                    // lost: the screen keeps its text
  // Were this to reach the screen, the next text would stand in row 4, the row checked below.
  console_locate(1, 5);
  platform::print("while redirected");
  EXPECT_EQ(station.row_trimmed(2), "before");
  EXPECT_EQ(station.row_trimmed(4), "");

  output_redirect(0);
  console_locate(1, 6);
  platform::print("after");
  EXPECT_EQ(station.row_trimmed(5), "after");
  EXPECT_EQ(station.row_trimmed(2), "before");

  // Cycle after cycle, each bracket gives the console back.
  for (int cycle = 0; cycle < 3; ++cycle) {
    // Text printed inside the bracket goes to the null device, so the screen alone can't show
    // whether the last switch back worked; the clear after the loop does, as it must reach the
    // screen to empty rows 2 and 5.
    output_redirect(1);
    platform::print("x");
    output_redirect(0);
  }
  console_clear();
  EXPECT_EQ(station.row_trimmed(2), "");
  EXPECT_EQ(station.row_trimmed(5), "");
}

TEST(ConsoleTest, SwitchingOffWithoutOnLeavesTheConsole) {
  TestStation station;
  output_redirect(0);                 // never switched on: nothing to give back
  platform::print("still here");
  EXPECT_EQ(station.row_trimmed(0), "still here");
  // One full bracket comes before the second switch back, so the repeated call meets a duplicate
  // already used up, a different state from the one at the start of the test.
  output_redirect(1);
  output_redirect(0);
  output_redirect(0);                 // the duplicate is gone: this one changes nothing
  console_locate(1, 2);
  platform::print("back");
  EXPECT_EQ(station.row_trimmed(1), "back");
}

}  // namespace
}  // namespace kenbey
