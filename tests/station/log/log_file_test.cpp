/*
 * Checks the day log's file name, the test for a short disk and the banners that mark runs and
 * mode changes. Each test gets a fresh station whose clock or disk it sets first, because the
 * functions under test read the date and the free space from there. The banner tests write through
 * a log opened for append, close it, and compare the bytes read back.
 */
#include <gtest/gtest.h>

#include <string>

#include "log/station_log.h"
#include "pc98/virtual_clock.h"
#include "platform/platform.h"
#include "support/harness.h"

namespace kenbey_test {
namespace {

using namespace kenbey;

class LogFileTest : public ::testing::Test {
 protected:
  void set_time(int year, int month, int day, int hour, int minute, int second) {
    station.clock.set_epoch(pc98::VirtualClock::local_epoch(year, month, day, hour, minute, second));
  }
  TestStation station;
};

TEST_F(LogFileTest, NameIsTheLocalDate) {
  struct Case {
    int year, month, day;
    const char* name;
  };
  for (const Case& c : {Case{1999, 12, 31, "991231.log"}, Case{2000, 1, 1, "000101.log"},
                        Case{2005, 9, 9, "050909.log"}, Case{1993, 4, 5, "930405.log"},
                        Case{2026, 10, 30, "261030.log"}}) {
    set_time(c.year, c.month, c.day, 23, 59, 59);
    // Six digits, ".log" and the terminating NUL fill the 11 bytes exactly.
    char name[11];
    log_file_name(name);
    EXPECT_STREQ(name, c.name);
  }
}

TEST_F(LogFileTest, DiskIsShortBelowAHundredThousandBytes) {
  struct Case {
    uint16_t clusters, sectors, bytes;
    int short_disk;
  };
  // The free space is the product of the three numbers: 33333 x 3 x 1 is 99999 and short, 100 x 1
  // x 1000 is exactly 100000 and not. The last case is 2^32, which would wrap to 0 in 32 bits and
  // pass for a full disk.
  for (const Case& c : {Case{100, 1, 1000, 0}, Case{50000, 2, 1, 0}, Case{1, 3, 33333, 1}, Case{33333, 3, 1, 1},
                        Case{65535, 64, 512, 0}, Case{0, 8, 512, 1}, Case{32768, 256, 512, 0}}) {
    station.disk.set_free_space(c.clusters, c.sectors, c.bytes);
    EXPECT_EQ(disk_is_short(), c.short_disk) << c.clusters << " x " << c.sectors << " x " << c.bytes;
  }
}

TEST_F(LogFileTest, AFileSystemIsShortByItsBytesAvailableWhateverItsSize) {
  const uint64_t kGB = 1'000'000'000;
  struct Case {
    uint64_t available;
    int short_disk;
  };
  for (uint64_t total : {kGB, 1000 * kGB, 16000 * kGB}) {
    for (const Case& c : {Case{126'976, 0}, Case{100'000, 0}, Case{99'999, 1}, Case{0, 1}, Case{total, 0}}) {
      station.disk.space_answer = pc98::DiskSpace{total, c.available};
      EXPECT_EQ(disk_is_short(), c.short_disk) << c.available << " bytes free of " << total;
    }
  }
}

TEST_F(LogFileTest, BannersAreSeventyNineCharactersInTheirLineBreaks) {
  set_time(1993, 4, 5, 14, 3, 27);
  platform::File* log = platform::file_open("930405.log", "a");
  ASSERT_NE(log, nullptr);
  log_run_banner(1, log);
  log_mode_banner(1, log);
  // 401 seconds are 6 min 41 s, so the later two banners must carry the time of their own writing.
  station.clock.advance(401LL * kSecond);   // 14:10:08
  log_mode_banner(0, log);
  log_run_banner(0, log);
  platform::file_close(log);

  const std::string start = "*== KENBEY START  ============================= Mon Apr 05 14:03:27 1993 =====*";
  const std::string rx = "*--- RX MODE ---------------------------------- Mon Apr 05 14:03:27 1993 -----*";
  const std::string tx = "*--- TX MODE ---------------------------------- Mon Apr 05 14:10:08 1993 -----*";
  const std::string stop = "*== KENBEY STOP   ============================= Mon Apr 05 14:10:08 1993 =====*";
  for (const std::string* line : {&start, &rx, &tx, &stop}) ASSERT_EQ(line->size(), 79u);
  // The start banner ends without a line break; the two before RX belong to the mode banner.
  EXPECT_EQ(station.read_file("930405.log"), "\r\n\r\n" + start + "\r\n\r\n" + rx + "\r\n" + "\r\n\r\n" + tx +
                                                 "\r\n" + "\r\n\r\n" + stop + "\r\n\r\n");
}

TEST_F(LogFileTest, BannersWrittenOnTheHandleSideStayInOrder) {
  // The banner is flushed at once, so that traffic written straight to the
  // handle afterwards comes after it.
  platform::File* log = platform::file_open("order.log", "a");
  ASSERT_NE(log, nullptr);
  log_mode_banner(1, log);
  platform::dos_write(platform::file_handle(log), "RYRY", 4);
  platform::file_close(log);
  std::string logged = station.read_file("order.log");
  // On a shorter log the unsigned size() - 4 below would wrap and substr would throw.
  ASSERT_GE(logged.size(), 4u);
  EXPECT_EQ(logged.substr(logged.size() - 4), "RYRY");
}

// Nothing is expected beyond a return from each call with a null log.
TEST_F(LogFileTest, NoLogNoBanner) {
  log_run_banner(1, nullptr);
  log_mode_banner(1, nullptr);
  log_run_banner(0, nullptr);
}

}  // namespace
}  // namespace kenbey_test
