// A write to a disk file that fails or falls short tells the operator on
// line 25, since the station itself does not look at the result.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <string>

#include "pc98/dos.h"
#include "platform/platform.h"
#include "support/harness.h"

namespace {

using kenbey_test::kSecond;
using kenbey_test::TestStation;

std::string notice(TestStation& station) { return station.machine.status_line().notice; }

int open_for_appending(TestStation& station, const char* name) {
  return station.machine.dos.open(name, pc98::Dos::kWrite | pc98::Dos::kCreate | pc98::Dos::kAppend);
}

TEST(WriteFailure, NoticeOnLineTwentyFiveRaisedAgainAtMostOncePerNotice) {
  TestStation station;
  int handle = open_for_appending(station, "fail.log");
  ASSERT_GE(handle, 0);
  station.disk.fail_with = pc98::DiskError::kIo;
  EXPECT_EQ(platform::dos_write(handle, "lost", 4), -1);
  EXPECT_EQ(notice(station), "log write failed: I/O error");
  EXPECT_EQ(platform::dos_write(platform::kStdOut, "screen", 6), 6);   // devices are not files

  // Failing again within the notice's four seconds does not raise it anew:
  // it goes when its time is up ...
  station.clock.advance(3 * kSecond);
  EXPECT_EQ(platform::dos_write(handle, "lost", 4), -1);
  station.clock.advance(1 * kSecond + 500'000'000);
  EXPECT_EQ(notice(station), "");
  // ... and the next failure after that brings it back.
  EXPECT_EQ(platform::dos_write(handle, "lost", 4), -1);
  EXPECT_EQ(notice(station), "log write failed: I/O error");

  // Writes that land raise nothing, and the failed bytes stay lost.
  station.clock.advance(5 * kSecond);
  station.disk.fail_with = pc98::DiskError::kNone;
  EXPECT_EQ(platform::dos_write(handle, "kept", 4), 4);
  EXPECT_EQ(notice(station), "");
  platform::dos_close(handle);
  EXPECT_EQ(station.read_file("fail.log"), "kept");
}

// A real short write: the file-size limit lets part of the block in and
// refuses the rest with EFBIG (with SIGXFSZ ignored, as it is here only).
TEST(WriteFailure, ShortWriteFromTheHostNamesItsReason) {
  TestStation station;
  int handle = open_for_appending(station, "short.log");
  ASSERT_GE(handle, 0);
  struct rlimit saved_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
  struct rlimit small = saved_limit;
  small.rlim_cur = 100;
  auto saved_signal = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int written = platform::dos_write(handle, std::string(300, 'x').c_str(), 300);
  setrlimit(RLIMIT_FSIZE, &saved_limit);
  std::signal(SIGXFSZ, saved_signal);
  platform::dos_close(handle);

  EXPECT_EQ(written, 100);
  EXPECT_EQ(notice(station), "log write failed: file too large");
  EXPECT_EQ(station.read_file("short.log"), std::string(100, 'x'));
}

TEST(WriteFailure, FailedStreamFlushRaisesTheNotice) {
  TestStation station;
  platform::File* f = platform::file_open("stream.log", "a");
  ASSERT_NE(f, nullptr);
  platform::file_puts("banner\n", f);   // gathered in the stream's buffer
  station.disk.fail_with = pc98::DiskError::kIo;
  EXPECT_EQ(notice(station), "");
  EXPECT_EQ(platform::file_flush(f), platform::kEof);
  EXPECT_EQ(notice(station), "log write failed: I/O error");
  station.disk.fail_with = pc98::DiskError::kNone;
  platform::file_close(f);
  EXPECT_EQ(station.read_file("stream.log"), "");
}

}  // namespace
