// The console's function keys saved, set and restored, and the serial number
// on F10.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "messages/messages.h"
#include "messages/stores.h"
#include "support/harness.h"

namespace kenbey {
namespace {

using kenbey_test::TestStation;

// Takes the function keys through a round trip: the console's table is saved, the program's table
// is filled and sent to the console, and the saved one is put back. The save is already done when
// a test body starts, so the program keys begin empty. Tables and counter are globals, which is
// why SerialNumber is zeroed for each test.
class FunctionKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_own = station.machine.function_keys.table;
    function_keys_save();
    SerialNumber = 0;
  }
  std::string f10() const { return function_key_text(10); }
  std::string console_f10() const {
    // Entries are 16 bytes wide, so F10 starts at 9 x 16 = 144.
    return reinterpret_cast<const char*>(station.machine.function_keys.table.data() + 144);
  }
  TestStation station;
  std::array<uint8_t, 400> console_own;
};

TEST_F(FunctionKeysTest, SaveEmptiesTheProgramKeysAndKeepsTheConsoleOnes) {
  EXPECT_EQ(std::memcmp(SavedFunctionKeys, console_own.data(), 400), 0);
  for (int i = 0; i < 320; ++i) ASSERT_EQ(FunctionKeyTable[i], 0) << i;
  // Bytes 320 to 399 come over from the console, so sending the program's table does not blank
  // them.
  EXPECT_EQ(std::memcmp(FunctionKeyTable + 320, console_own.data() + 320, 80), 0);

  function_key_put(3, "CQ TEST");
  function_keys_set();
  EXPECT_STREQ(reinterpret_cast<const char*>(station.machine.function_keys.table.data() + 32),
               "CQ TEST");
  EXPECT_EQ(station.machine.function_keys.table[160], 0) << "SHIFT+F1 empty in the cycle";
  function_keys_restore();
  EXPECT_EQ(station.machine.function_keys.table, console_own);
}

TEST_F(FunctionKeysTest, KeyTextsKeepFifteenCharacters) {
  function_key_put(1, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_STREQ(function_key_text(1), "ABCDEFGHIJKLMNO");
  // Fifteen characters and the terminator fill F1's 16 bytes; a longer copy would run into F2 at
  // byte 16.
  EXPECT_EQ(FunctionKeyTable[15], 0);
  function_key_put(2, "QB2BBB ");
  EXPECT_STREQ(function_key_text(2), "QB2BBB ");
  function_key_put(0, "nowhere");
  function_key_put(11, "nowhere");
  for (int i = 32; i < 320; ++i) ASSERT_EQ(FunctionKeyTable[i], 0) << i;
}

TEST_F(FunctionKeysTest, SerialNumberStepsOnF10) {
  struct Case {
    const char* what;
    int16_t start;
    int ups, downs;
    int16_t counter;
    const char* text;
  } cases[] = {
      {"three up from the start", 0, 3, 0, 3, "003 "},
      {"down at 0 stays 0", 0, 0, 1, 0, "000 "},
      {"down from 5", 5, 0, 1, 4, "004 "},
      {"1000 up shows the last three digits", 0, 1000, 0, 1000, "000 "},
      {"1001 up", 0, 1001, 0, 1001, "001 "},
      {"the top of the counter starts again at 0", 32767, 1, 0, 0, "000 "},
  };
  for (const Case& c : cases) {
    // F10 still holds the previous case's text, so "000 " after "003 " shows that a step down at 0
    // rewrites the key although the count stays put.
    SerialNumber = c.start;
    for (int i = 0; i < c.ups; ++i) serial_step(1);
    for (int i = 0; i < c.downs; ++i) serial_step(0);
    EXPECT_EQ(SerialNumber, c.counter) << c.what;
    EXPECT_EQ(f10(), c.text) << c.what;
    EXPECT_EQ(console_f10(), c.text) << c.what << ": the console has it at once";
  }
}

TEST_F(FunctionKeysTest, HashOnF10KeepsTheFilesText) {
  function_key_put(10, "#599 NR");
  SerialNumber = 7;
  serial_step(1);
  serial_step(0);
  EXPECT_EQ(SerialNumber, 7);
  EXPECT_EQ(f10(), "#599 NR");
}

}  // namespace
}  // namespace kenbey
