// Morse prompts: the element sequence on port 37h and its timing in units.
#include "morse/morse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.h"

namespace kenbey {
namespace {

using kenbey_test::kMicrosecond;
using kenbey_test::kMillisecond;
using kenbey_test::PortWrite;
using kenbey_test::TestStation;

constexpr uint8_t kOn = 0x06, kOff = 0x07;

class MorseTest : public ::testing::Test {
 protected:
  void SetUp() override { MorseSpeed = 5; }
  void TearDown() override { MorseSpeed = 5; }

  // The writes to port 37h with their times relative to `start`.
  std::vector<PortWrite> buzzer_writes(int64_t start) {
    std::vector<PortWrite> writes = station.writes_with_time(0x37);
    for (PortWrite& w : writes) w.at_ns -= start;
    return writes;
  }
  // Dots and dashes as the buzzer sounded them, from the lengths of the tones.
  std::string sounded_pattern(int64_t unit_ns) {
    std::string pattern;
    int64_t on_at = -1;
    for (const PortWrite& w : station.writes_with_time(0x37)) {
      if (w.value == kOn) on_at = w.at_ns;
      if (w.value == kOff && on_at >= 0) {
        int64_t units = (w.at_ns - on_at) / unit_ns;
        pattern += units == 200 ? "." : units == 600 ? "-" : "?";
        on_at = -1;
      }
    }
    return pattern;
  }

  TestStation station;
};

constexpr int64_t kUnit = 300 * kMicrosecond;   // 30 x 5 iterations of 2 microseconds

TEST_F(MorseTest, RSoundsDotDashDotWithItsGaps) {
  int64_t start = station.now();
  morse_prompt('R');
  const std::vector<PortWrite> expected = {
      {0, 0x37, kOn},           {200 * kUnit, 0x37, kOff},   // dot
      {200 * kUnit, 0x37, kOff},                             // element gap
      {400 * kUnit, 0x37, kOn}, {1000 * kUnit, 0x37, kOff},  // dash
      {1000 * kUnit, 0x37, kOff},                            // element gap
      {1200 * kUnit, 0x37, kOn}, {1400 * kUnit, 0x37, kOff}, // dot
      {1400 * kUnit, 0x37, kOff},                            // letter end
  };
  EXPECT_EQ(buzzer_writes(start), expected);
  EXPECT_EQ(station.now() - start, 2000 * kUnit);
  EXPECT_EQ(200 * kUnit, 60 * kMillisecond) << "a dot at speed 5";
  // The buzzer itself: on for the dot, the dash and the dot, silent after.
  ASSERT_FALSE(station.buzzer.events.empty());
  EXPECT_FALSE(station.buzzer.events.back().first);
}

TEST_F(MorseTest, AnElementIsOneBusyLoopNotOneAUnit) {
  // A unit (300 microseconds) is too short to sleep in the host's kernel;
  // an element's 200 to 1400 units in one loop are not.  E: a dot and the
  // letter end, with nothing else due on the machine.
  const uint64_t waits = station.clock.waits;
  morse_prompt('E');
  EXPECT_LE(station.clock.waits - waits, 4u);
}

TEST_F(MorseTest, EveryCharacterOfTheTableSoundsItsPattern) {
  struct Case {
    char c;
    const char* pattern;
  } cases[] = {
      {'3', "...--"}, {'7', "--..."}, {'B', "-..."}, {'C', "-.-."}, {'E', "."},
      {'G', "--."},   {'K', "-.-"},   {'N', "-."},   {'Q', "--.-"}, {'R', ".-."},
      {'T', "-"},     {'Y', "-.--"},  {'r', ".-."},  {'c', "-.-."}, {'k', "-.-"},
  };
  for (const Case& c : cases) {
    station.clear_writes();
    morse_prompt(c.c);
    EXPECT_EQ(sounded_pattern(kUnit), c.pattern) << c.c;
  }
}

TEST_F(MorseTest, CharactersOutsideTheTableAndSpeedZeroAreSilentAndTakeNoTime) {
  for (char c : {'A', 'Z', '1', '?', '\0'}) {
    int64_t start = station.now();
    morse_prompt(c);
    EXPECT_EQ(station.now(), start) << c;
  }
  EXPECT_TRUE(station.writes_to(0x37).empty());

  MorseSpeed = 0;
  int64_t start = station.now();
  for (char c : std::string("RTKCQBE73NG ")) morse_prompt(c);
  for (int kind = kMorseDot; kind <= kMorseWordSpace; ++kind) morse_element(kind);
  EXPECT_EQ(station.now(), start);
  EXPECT_TRUE(station.writes_to(0x37).empty());
}

TEST_F(MorseTest, BlankIsAWordSpaceOfSilence) {
  int64_t start = station.now();
  morse_prompt(' ');
  EXPECT_EQ(buzzer_writes(start), (std::vector<PortWrite>{{0, 0x37, kOff}}));
  EXPECT_EQ(station.now() - start, 1400 * kUnit);

  // A letter and a blank: 600 + 1400 units of silence before the next letter.
  station.clear_writes();
  morse_prompt('E');
  int64_t last_sound_end = station.writes_with_time(0x37)[1].at_ns;
  morse_prompt(' ');
  EXPECT_EQ(station.now() - last_sound_end, 2000 * kUnit);
}

TEST_F(MorseTest, NegativeSpeedMakesAVeryLongUnit) {
  MorseSpeed = -1;   // 30 x -1 taken as unsigned 16-bit: 65506 iterations
  int64_t start = station.now();
  morse_prompt('E');
  std::vector<PortWrite> writes = buzzer_writes(start);
  ASSERT_EQ(writes.size(), 3u);
  const int64_t unit = 65506 * 2 * kMicrosecond;
  EXPECT_EQ(writes[1].at_ns, 200 * unit);
  EXPECT_EQ(station.now() - start, 800 * unit);
}

}  // namespace
}  // namespace kenbey
