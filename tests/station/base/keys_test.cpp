// The station's own key reading: the line input it runs itself edits and
// echoes exactly as the console's line input does.
#include "base/keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/platform.h"
#include "support/harness.h"

namespace kenbey {
namespace {

using kenbey_test::TestStation;

// What `read` echoes to standard output, caught in a file forced onto handle 1.
std::string echoed(TestStation& station, const std::function<void()>& read) {
  // Truncated on each call, so the second reading's echo does not contain the first one's.
  int file = station.machine.dos.open("echo.bin", pc98::Dos::kWrite | pc98::Dos::kCreate |
                                                      pc98::Dos::kTruncate);
  int console = platform::dos_dup(platform::kStdOut);
  platform::dos_force_dup(file, platform::kStdOut);
  read();
  platform::dos_force_dup(console, platform::kStdOut);
  platform::dos_close(console);
  platform::dos_close(file);
  return station.read_file("echo.bin");
}

TEST(KeysTest, LineInputEditsAndEchoesAsTheConsolesOwn) {
  // The size includes the closing zero: with 5, "abcdefgh" gives "abcd". After "abc" one place is
  // left, so both bytes of a two-byte character are dropped and the "d" still fits. Literals are
  // split after \x7f, \x0b and \xa0 where a following b or d would be read as another hex digit.
  struct Case {
    const char* what;
    std::string keys;
    int size;
    std::string line;
  } cases[] = {
      {"Return ends the line", "qa1aaa\r", 22, "qa1aaa"},
      {"Backspace and DEL take back one character each", "ab\bc\x7f" "d\r", 22, "ad"},
      {"Backspace on an empty line does nothing", "\b\bx\r", 22, "x"},
      {"ESC gives the line up", "abc\x1bxy\r", 22, "xy"},
      {"other control codes are ignored", "a\x01\x06\x0b" "b\r", 22, "ab"},
      {"a full answer takes nothing more", "abcdefgh\r", 5, "abcd"},
      {"a two-byte character is taken back whole", "a\x82\xa0\bb\r", 22, "ab"},
      {"a two-byte character that does not fit is dropped whole", "abc\x82\xa0" "d\r", 5, "abcd"},
      {"an empty answer", "\r", 22, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestStation station;
    // The "?" and the -2 are values no case expects, so a reading that writes nothing cannot pass,
    // not even for the empty answer.
    char own[32] = "?", console[32] = "?";
    int own_length = -2, console_length = -2;
    station.type(c.keys);
    std::string own_echo = echoed(station, [&] { own_length = key_line_input(own, c.size); });
    // The same keys are typed again because the first reading has used them up to the Return.
    station.type(c.keys);
    std::string console_echo =
        echoed(station, [&] { console_length = platform::dos_line_input(console, c.size); });
    EXPECT_EQ(std::string(own), c.line);
    EXPECT_EQ(own_length, static_cast<int>(c.line.size()));
    EXPECT_EQ(std::string(console), c.line);
    // The console's own echo is the yardstick here, so the table needs no expected bytes for
    // erasing.
    EXPECT_EQ(own_echo, console_echo);
    EXPECT_EQ(platform::dos_keyboard_status(), 0) << "the line ends at its Return";
  }
}

}  // namespace
}  // namespace kenbey
