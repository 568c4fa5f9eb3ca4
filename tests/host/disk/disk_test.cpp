// The machine's drive: Linux files (only regular ones, never waited on), and
// the log's disk on top, which tells line 25 of failed writes and keeps
// what a full disk refused to append until it has room again.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "host/disk/linux_disk.h"
#include "host/disk/log_disk.h"
#include "pc98/dos.h"
#include "platform/platform.h"
#include "support/harness.h"

namespace {

using kenbey_test::kSecond;
using kenbey_test::TestStation;
using pc98::Disk;
using pc98::DiskEntry;
using pc98::DiskError;

// ---- Linux files ------------------------------------------------------------------

TEST(LinuxDisk, OpensRegularFilesOnlyAndNeverWaitsOnAPipe) {
  // The names below are relative and the listing at the end is counted exactly, so the test needs
  // a working directory that starts empty.
  kenbey_test::TempDirectory dir;
  host::LinuxDisk disk;
  ASSERT_EQ(mkfifo("pipe.cfg", 0644), 0);   // no writer: a plain open would wait for ever
  // Opening /dev/zero does not block and its data never ends, so this name tests refusal by file
  // type where the pipe tests refusal without waiting.
  ASSERT_EQ(symlink("/dev/zero", "zero.cfg"), 0);
  ASSERT_EQ(mkdir("sub", 0755), 0);
  for (const char* name : {"pipe.cfg", "zero.cfg", "sub", "missing"})
    EXPECT_EQ(disk.open(name, Disk::kRead), -1) << name;
  // Opening a pipe for writing blocks too, until a reader comes; create and truncate must not get
  // round the check on a name that already exists.
  EXPECT_EQ(disk.open("pipe.cfg", Disk::kWrite | Disk::kCreate | Disk::kTruncate), -1);

  int file = disk.open("plain.txt", Disk::kWrite | Disk::kCreate);
  ASSERT_GE(file, 0);
  EXPECT_EQ(disk.write(file, "abc", 3).written, 3u);
  DiskEntry info;
  ASSERT_TRUE(disk.file_info(file, info));
  EXPECT_EQ(info.kind, DiskEntry::kRegular);
  EXPECT_EQ(info.size, 3u);
  disk.close(file);
  EXPECT_FALSE(disk.file_info(file, info));   // closed

  // The kind's value is the index, so the three kinds must lie in 0 to 2. The counts add up to
  // four entries: the refused opens, "missing" among them, created nothing.
  int kinds[3] = {};
  for (const DiskEntry& e : disk.list("")) ++kinds[e.kind];
  EXPECT_EQ(kinds[DiskEntry::kRegular], 1);     // plain.txt
  EXPECT_EQ(kinds[DiskEntry::kDirectory], 1);   // sub
  EXPECT_EQ(kinds[DiskEntry::kOther], 2);       // the pipe, the device
}

// A real short write: the file-size limit lets part of the block in and
// refuses the rest with EFBIG (with SIGXFSZ ignored, as it is here only).
TEST(LinuxDisk, ShortWriteSaysHowMuchAndWhy) {
  kenbey_test::TempDirectory dir;
  host::LinuxDisk disk;
  int file = disk.open("short.log", Disk::kWrite | Disk::kCreate | Disk::kAppend);
  ASSERT_GE(file, 0);
  struct rlimit saved_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
  struct rlimit small = saved_limit;
  // Lowering just the soft limit leaves the hard one alone, so the saved value can be put back
  // without privileges.
  small.rlim_cur = 100;
  auto saved_signal = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The kernel takes 100 bytes and reports a plain short write. The reason appears when the other
  // 200 are tried at the limit, so a result holding both needs that second attempt.
  pc98::DiskWrite result = disk.write(file, std::string(300, 'x').c_str(), 300);
  // Limit and signal handling belong to the whole process, so both are restored before the checks,
  // whose failure output may itself go to a file.
  setrlimit(RLIMIT_FSIZE, &saved_limit);
  std::signal(SIGXFSZ, saved_signal);
  disk.close(file);
  EXPECT_EQ(result.written, 100u);
  EXPECT_EQ(result.error, DiskError::kTooLarge);
  EXPECT_EQ(host::disk_error_text(result.error), "file too large");
}

// ---- the log's disk -----------------------------------------------------------------

std::string notice(TestStation& station) { return station.machine.status_line().notice; }

// The append flag decides how a failed write ends: refused bytes are kept and the write reports
// success, whereas a file opened without it gets -1.
int open_for_appending(TestStation& station, const char* name) {
  return station.machine.dos.open(name, pc98::Dos::kWrite | pc98::Dos::kCreate | pc98::Dos::kAppend);
}

TEST(LogDisk, WhatTheFullDiskRefusedWaitsAndLandsInOrder) {
  TestStation station;
  int handle = open_for_appending(station, "day.log");
  ASSERT_GE(handle, 0);
  // Of the 11 bytes, "hello" fits and the 6 of " world" wait. The later writes find no room, so
  // the count grows to 8 and then 9.
  station.disk.room = 5;
  EXPECT_EQ(platform::dos_write(handle, "hello world", 11), 11);   // taken: the station goes on
  EXPECT_EQ(station.read_file("day.log"), "hello");
  EXPECT_EQ(notice(station), "log write failed: disk full (6 bytes waiting)");

  // Still full: each failed write tells what waits now, for four seconds
  // from then.
  station.clock.advance(3 * kSecond);
  EXPECT_EQ(platform::dos_write(handle, "!!", 2), 2);
  EXPECT_EQ(notice(station), "log write failed: disk full (8 bytes waiting)");
  // Six seconds after the first failure its own four are over; the notice still stands because the
  // second failure, three seconds ago, started them afresh.
  station.clock.advance(3 * kSecond);
  EXPECT_EQ(notice(station), "log write failed: disk full (8 bytes waiting)");
  station.clock.advance(1 * kSecond + 500'000'000);
  EXPECT_EQ(notice(station), "");
  EXPECT_EQ(platform::dos_write(handle, "?", 1), 1);
  EXPECT_EQ(notice(station), "log write failed: disk full (9 bytes waiting)");

  // Room again: the next write takes what waited first.
  station.disk.room.reset();
  station.clock.advance(5 * kSecond);
  EXPECT_EQ(platform::dos_write(handle, "X", 1), 1);
  EXPECT_EQ(station.read_file("day.log"), "hello world!!?X");
  EXPECT_EQ(station.log_disk.waiting_bytes(), 0u);
  EXPECT_EQ(notice(station), "");
  platform::dos_close(handle);
}

TEST(LogDisk, PastTheLimitTheOldestGoAndTheLogSaysHowMany) {
  TestStation station;
  int handle = open_for_appending(station, "day.log");
  ASSERT_GE(handle, 0);
  EXPECT_EQ(platform::dos_write(handle, "before\r\n", 8), 8);
  station.disk.fail_with = DiskError::kFull;
  std::string sent;
  // Letters change from block to block so that a wrong cut or order shows in the text. If the
  // limit were 2500, the loop would stop at 4000 bytes with 1500 lost: block a and half of b.
  for (int block = 0; sent.size() < host::LogDisk::kKeepLimit + 1000; ++block) {
    std::string text(1000, static_cast<char>('a' + block % 26));
    EXPECT_EQ(platform::dos_write(handle, text.data(), text.size()), 1000);
    sent += text;
  }
  EXPECT_EQ(station.log_disk.waiting_bytes(), host::LogDisk::kKeepLimit);
  const uint64_t lost = sent.size() - host::LogDisk::kKeepLimit;
  EXPECT_EQ(station.log_disk.lost_bytes(), lost);

  station.disk.fail_with = DiskError::kNone;
  EXPECT_EQ(platform::dos_write(handle, "after", 5), 5);
  platform::dos_close(handle);
  // The mark stands where the gap is, after what reached the disk earlier and before the newest
  // bytes that were kept. The cut is by bytes, so the kept text may begin inside a block.
  const std::string expected = "before\r\n\r\n*** log: " + std::to_string(lost) +
                               " bytes lost here (disk full) ***\r\n" + sent.substr(lost) + "after";
  const std::string log = station.read_file("day.log");
  EXPECT_TRUE(log == expected) << log.substr(0, 120) << "... (" << log.size() << " bytes, "
                               << expected.size() << " expected)";
}

TEST(LogDisk, BannersThroughTheStreamWaitWithTheRest) {
  TestStation station;
  platform::File* f = platform::file_open("day.log", "a");
  ASSERT_NE(f, nullptr);
  station.disk.fail_with = DiskError::kIo;
  platform::file_printf(f, "%s", "banner\n");
  // The flush succeeds although the disk fails, because the log's disk took the bytes. There are 8
  // of them, not 7, as the stream turns the newline into CR LF.
  EXPECT_EQ(platform::file_flush(f), 0);
  EXPECT_EQ(notice(station), "log write failed: I/O error (8 bytes waiting)");
  // This write goes to the handle and not through the stream, so the banner must have been flushed
  // first to stay ahead of it.
  EXPECT_EQ(platform::dos_write(platform::file_handle(f), "traffic", 7), 7);
  station.disk.fail_with = DiskError::kNone;
  EXPECT_EQ(platform::file_close(f), 0);   // the close writes what waited
  EXPECT_EQ(station.read_file("day.log"), "banner\r\ntraffic");
}

TEST(LogDisk, AFileNotAppendedGetsTheDisksAnswerAndStillTheNotice) {
  TestStation station;
  int handle = station.machine.dos.open("out.txt", pc98::Dos::kWrite | pc98::Dos::kCreate);
  ASSERT_GE(handle, 0);
  station.disk.fail_with = DiskError::kIo;
  // Without the append flag nothing is kept for later: the caller sees the failure, and the notice
  // gives no count of waiting bytes.
  EXPECT_EQ(platform::dos_write(handle, "lost", 4), -1);
  EXPECT_EQ(notice(station), "log write failed: I/O error");
  EXPECT_EQ(platform::dos_write(platform::kStdOut, "screen", 6), 6);   // devices are not files
  EXPECT_EQ(station.log_disk.waiting_bytes(), 0u);
  platform::dos_close(handle);
}

TEST(LogDisk, WhatStillWaitsAtTheCloseIsCountedLost) {
  TestStation station;
  int handle = open_for_appending(station, "day.log");
  station.disk.fail_with = DiskError::kFull;
  EXPECT_EQ(platform::dos_write(handle, "never", 5), 5);
  platform::dos_close(handle);
  EXPECT_EQ(station.log_disk.waiting_bytes(), 0u);
  // The 5 bytes move from the waiting count to the lost count. The writer was told they were
  // taken, so this count is where the test sees the loss.
  EXPECT_EQ(station.log_disk.lost_bytes(), 5u);
  EXPECT_EQ(station.read_file("day.log"), "");
}

}  // namespace
