// The calendar set to UTC or to local time: the header clock's reading, the
// DOS clock's texts and the log's name all follow it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "log/station_log.h"
#include "pc98/calendar.h"
#include "platform/platform.h"
#include "screen/status_cells.h"
#include "support/harness.h"

namespace {

// A zone nine hours ahead of UTC for the test's length, whatever the host's.
class CalendarZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) old_tz_ = tz;
    setenv("TZ", "JST-9", 1);
    tzset();
  }
  void TearDown() override {
    if (had_tz_) setenv("TZ", old_tz_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  bool had_tz_ = false;
  std::string old_tz_;
};

// 2026-12-20 15:30:07 UTC, a Sunday; 2026-12-21 00:30:07 in the zone above.
constexpr int64_t kEpoch = 1'797'780'607;

TEST_F(CalendarZoneTest, ClockDosTextsAndLogNameFollowTheSetting) {
  struct Case {
    bool utc;
    uint8_t calendar[6];
    const char* dos_text;
    const char* clock_text;
    const char* log_name;
  } cases[] = {
      {true, {0x26, 0xC0, 0x20, 0x15, 0x30, 0x07}, "Sun Dec 20 15:30:07 2026\n",
       "2026-12-20 15:30:07", "261220.log"},
      {false, {0x26, 0xC1, 0x21, 0x00, 0x30, 0x07}, "Mon Dec 21 00:30:07 2026\n",
       "2026-12-21 00:30:07", "261221.log"},
  };
  for (const Case& c : cases) {
    kenbey_test::TestStation station;
    station.clock.set_epoch(kEpoch);
    station.machine.calendar.set_utc(c.utc);
    uint8_t reading[6];
    platform::calendar_read(reading);
    EXPECT_EQ(std::string(reading, reading + 6), std::string(c.calendar, c.calendar + 6)) << c.utc;
    char text[26];
    platform::dos_date_time_text(platform::dos_time(), text);
    EXPECT_STREQ(text, c.dos_text);
    kenbey::ClockLastSecond = 0x30;
    kenbey::clock_update();
    char date[11], time[9];
    kenbey::clock_date_text(date);
    kenbey::clock_time_text(time);
    EXPECT_EQ(std::string(date) + " " + time, c.clock_text);
    char name[11];
    kenbey::log_file_name(name);
    EXPECT_STREQ(name, c.log_name);
  }
}

}  // namespace
