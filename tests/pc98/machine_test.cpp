// The machine as a whole: waiting on the virtual clock, the wait guard,
// timed spins, the calendar, video memory and line 25.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "pc98/calendar.h"
#include "platform/platform.h"
#include "support/harness.h"

namespace kenbey_test {
namespace {

// Shared by the tests below because the handler is a plain function with no state of its own. Its
// value outlives a test, so each test that counts ticks clears it before start_tick.
int ticks = 0;
// The end-of-interrupt write is essential: without it IR0 stays in service and no second tick is
// delivered.
void count_tick() {
  ++ticks;
  platform::port_out(0x00, 0x20);
}

// Hooks the vector before unmasking IR0, so the first tick finds its handler. The divisor goes in
// low byte first: 4E00h = 19968, which at 1.9968 MHz is 10 ms. The mask is read back so that only
// bit 0 changes.
void start_tick() {
  platform::dos_set_vector(0x08, count_tick);
  platform::port_out(0x77, 0x36);
  platform::port_out(0x71, 0x00);
  platform::port_out(0x71, 0x4E);
  platform::port_out(0x02, platform::port_in(0x02) & 0xFE);
}

TEST(Machine, TwentySecondWaitJumpsFromEventToEvent) {
  TestStation station;
  ticks = 0;
  start_tick();
  uint64_t waits_before = station.clock.waits;
  while (ticks < 2000) platform::cpu_halt();
  EXPECT_EQ(station.now(), 20 * kSecond);
  EXPECT_LE(station.clock.waits - waits_before, 2100u);  // about one wait per tick
}

TEST(Machine, WaitWithNothingDueFailsLoudly) {
  TestStation station;
  try {
    // No tick is started and no key is scripted, so only the exception can end this loop.
    for (;;) platform::cpu_halt();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "station waits with nothing due");
    EXPECT_GE(station.now(), TestStation::kStallLimit);
  }
}

TEST(Machine, WaitPastTheTimeLimitFails) {
  TestStation station;
  // At 10 ms a tick, 3 s holds 300 ticks; the one due exactly at the limit still counts.
  station.clock.limit_ns = 3 * kSecond;
  ticks = 0;
  start_tick();
  EXPECT_THROW(
      for (;;) platform::cpu_halt(), std::runtime_error);
  EXPECT_EQ(ticks, 300);
}

TEST(Machine, SpinPassesTimeAndDeliversTicksOnTheWay) {
  TestStation station;
  ticks = 0;
  start_tick();
  std::vector<int64_t> seen;
  // The second tick falls due just as the last spin ends, at 20 ms, and must be delivered before
  // that call returns.
  for (int i = 0; i < 1000; ++i) platform::cpu_spin(20);  // 1000 io_delays: 20 ms
  EXPECT_EQ(station.now(), 20 * kMillisecond);
  EXPECT_EQ(ticks, 2);
}

TEST(Machine, ABusyWaitServesTheLineEveryFewMillisecondsNotAtEveryPass) {
  // A Morse prompt is thousands of short spins: the line (a transmitter's
  // PTT, the serial line's RTS release) must be served through them, but
  // not at each one.
  TestStation station;
  const int polls_before = station.line.polls;
  for (int i = 0; i < 5000; ++i) platform::cpu_spin(20);  // 100 ms
  const int polls = station.line.polls - polls_before;
  EXPECT_GE(polls, 15);
  EXPECT_LE(polls, 25);
}

TEST(Machine, KeysArriveAtTheirTime) {
  TestStation station;
  station.type_at(2 * kSecond, "ab");
  while (station.machine.keyboard.empty()) platform::cpu_halt();
  EXPECT_EQ(station.now(), 2 * kSecond);
  EXPECT_EQ(station.machine.keyboard.pop(), 'a');
  EXPECT_EQ(station.machine.keyboard.pop(), 'b');
  // An empty keyboard alone is not the end of input; that is reported only once the script is
  // marked as final.
  EXPECT_FALSE(station.machine.keys_ended());
  station.keys.end_after_script = true;
  EXPECT_TRUE(station.machine.keys_ended());
}

TEST(Machine, CalendarReadsLocalTimeInBcdWithMonthAndWeekday) {
  struct Case {
    int year, month, day, hour, minute, second;
    // Year, month and weekday, day, hour, minute, second. The second byte is not BCD: its high
    // digit is the month in hex and its low digit the weekday from Sunday = 0, so a Sunday in
    // December gives C0h.
    uint8_t bytes[6];
  } cases[] = {
      {2026, 12, 20, 10, 0, 0, {0x26, 0xC0, 0x20, 0x10, 0x00, 0x00}},   // a Sunday
      {1999, 1, 9, 23, 59, 58, {0x99, 0x16, 0x09, 0x23, 0x59, 0x58}},   // a Saturday
      {2000, 2, 29, 7, 5, 9, {0x00, 0x22, 0x29, 0x07, 0x05, 0x09}},     // a Tuesday
  };
  for (const Case& c : cases) {
    uint8_t got[6];
    pc98::Calendar::reading_for(
        pc98::VirtualClock::local_epoch(c.year, c.month, c.day, c.hour, c.minute, c.second),
        got);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 6), std::vector<uint8_t>(c.bytes, c.bytes + 6))
        << c.year;
  }
  TestStation station;
  // 61 s carries into the minutes, so minute and second both read 01.
  station.clock.advance(61 * kSecond);
  uint8_t now[6];
  platform::calendar_read(now);
  EXPECT_EQ(now[4], 0x01);
  EXPECT_EQ(now[5], 0x01);
}

TEST(Machine, VideoMemoryWritesBumpTheGenerationAndStayInside) {
  TestStation station;
  uint32_t before = station.machine.vram.generation;
  // Two bytes a cell: row 2, column 3 is offset 326.
  platform::vram_write((2 * 80 + 3) * 2, 'K');
  platform::vram_write(80 * 25 * 2, 'X');  // past the last cell: no effect
  // Two writes but one step, since the write outside the screen must not count as a change.
  EXPECT_EQ(station.machine.vram.generation, before + 1);
  EXPECT_EQ(platform::vram_read((2 * 80 + 3) * 2), 'K');
  EXPECT_EQ(station.row_text(2).substr(0, 5), "   K ");
  platform::vram_write(0, 0x87);
  EXPECT_EQ(station.row_trimmed(0), "#");
}

TEST(Machine, DisplayIsRefreshedAtMostEvery20msAndOnlyOnChange) {
  TestStation station;
  ticks = 0;
  start_tick();
  station.run_for(100 * kMillisecond);
  int idle_presents = station.display.presents;
  EXPECT_EQ(idle_presents, 1);  // the first frame, then nothing changed
  for (int i = 0; i < 100; ++i) {
    // The letter differs from the one before, so every write is a real change.
    platform::vram_write(0, static_cast<uint16_t>('A' + i % 26));
    station.run_for(10 * kMillisecond);
  }
  // A change every 10 ms for a second: about 50 frames, never more.
  EXPECT_LE(station.display.presents - idle_presents, 51);
  EXPECT_GE(station.display.presents - idle_presents, 45);
}

TEST(Machine, NoticeShowsOnLine25UntilItExpires) {
  TestStation station;
  ticks = 0;
  start_tick();
  station.line.post_notice("line lost");
  station.run_for(kSecond);
  EXPECT_EQ(station.display.last_status.notice, "line lost");
  station.run_for(4 * kSecond);
  EXPECT_EQ(station.display.last_status.notice, "");
}

// A line that tells two things at once (the radio back, and its frequency
// read at once): the first is not overwritten before it could be read.
TEST(Machine, NoticesThatComeTogetherEachShowInTurn) {
  TestStation station;
  ticks = 0;
  start_tick();
  station.line.post_notice("CAT back");
  station.line.post_notice("rig: 14085.00 kHz USB");
  station.run_for(kSecond);
  EXPECT_EQ(station.display.last_status.notice, "CAT back");
  station.run_for(kSecond);
  EXPECT_EQ(station.display.last_status.notice, "rig: 14085.00 kHz USB");
  station.run_for(3 * kSecond);
  EXPECT_EQ(station.display.last_status.notice, "rig: 14085.00 kHz USB") << "shown its full time";
  station.run_for(2 * kSecond);
  EXPECT_EQ(station.display.last_status.notice, "");
  // The host's own notice (a front-panel turn) answers a key: at once;
  // the line's that it cut short comes back once it has been read, and
  // shows its whole time.
  station.line.post_notice("line lost");
  station.run_for(100 * kMillisecond);
  station.machine.notice("mark 2135 Hz");
  station.run_for(100 * kMillisecond);
  EXPECT_EQ(station.display.last_status.notice, "mark 2135 Hz");
  station.machine.notice("mark 2145 Hz");   // turned again: the newest answer
  station.run_for(kSecond);
  EXPECT_EQ(station.display.last_status.notice, "mark 2145 Hz");
  station.run_for(kSecond);
  EXPECT_EQ(station.display.last_status.notice, "line lost");
  station.run_for(3 * kSecond);
  EXPECT_EQ(station.display.last_status.notice, "line lost");
  station.run_for(2 * kSecond);
  EXPECT_EQ(station.display.last_status.notice, "");
  // One the line showed long enough to be read is not shown again.
  station.line.post_notice("peer gone");
  station.run_for(2 * kSecond);
  station.machine.notice("mark 2155 Hz");
  station.run_for(5 * kSecond);
  EXPECT_EQ(station.display.last_status.notice, "");
}

// More notices at once than wait their turn: the oldest go whole, never
// leaving the end of a long one without its beginning.
TEST(Machine, NoticesPastTheWaitingRoomGoWholeOldestFirst) {
  TestStation station;
  ticks = 0;
  start_tick();
  const std::string long_one =
      "sound input lost: USB Audio CODEC Analog Stereo on the front panel socket: the device stopped";
  station.line.post_notice(long_one);   // two parts
  for (const char* text : {"sound output lost", "CAT lost", "PTT failed"}) station.line.post_notice(text);
  std::vector<std::string> shown;
  for (int step = 0; step < 400; ++step) {
    station.run_for(50 * kMillisecond);
    const std::string& now = station.display.last_status.notice;
    if (!now.empty() && (shown.empty() || shown.back() != now)) shown.push_back(now);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"sound output lost", "CAT lost", "PTT failed"}));
}

// Each notice fits the field: a long one shows in parts, cut at a space,
// each but the last ending in "…", together the whole text.
TEST(Machine, ALongNoticeShowsInPartsThatFit) {
  const std::string sixty_nine(69, 'x');
  const std::string kana = "\xEF\xBD\xB1";   // ｱ: three bytes, one character
  struct Case {
    std::string text;
    std::vector<std::string> parts;
  } cases[] = {
      {std::string(68, 'a'), {std::string(68, 'a')}},
      {"no tones to set: the line is not the software terminal unit (port=afsk)",
       {"no tones to set: the line is not the software terminal unit\u2026", "(port=afsk)"}},
      {sixty_nine, {std::string(67, 'x') + "\u2026", "xx"}},   // no space: cut in the word
      {std::string(60, 'a') + "   " + std::string(10, 'b'), {std::string(60, 'a') + "\u2026", std::string(10, 'b')}},
      {[&] { std::string t; for (int i = 0; i < 70; ++i) t += kana; return t; }(),
       {[&] { std::string t; for (int i = 0; i < 67; ++i) t += kana; return t + "\u2026"; }(),
        kana + kana + kana}},
  };
  for (const bool from_line : {false, true}) {
    for (const Case& c : cases) {
      TestStation station;
      ticks = 0;
      start_tick();
      if (from_line) station.line.post_notice(c.text);
      else station.machine.notice(c.text);
      std::vector<std::string> shown;
      for (int step = 0; step < 200; ++step) {
        station.run_for(50 * kMillisecond);
        const std::string& now = station.display.last_status.notice;
        if (!now.empty() && (shown.empty() || shown.back() != now)) shown.push_back(now);
      }
      EXPECT_EQ(shown, c.parts) << c.text << (from_line ? ", from the line" : ", from the host");
    }
  }
}

}  // namespace
}  // namespace kenbey_test
