// A crash: the handler gives standard error back to the terminal (from the
// file it was sent to), says that the keying lines were dropped, and the
// program dies of its signal as it would have.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>

#include "host/keying_watchdog.h"
#include "host/signals.h"
#include "host/stderr_file.h"
#include "support/harness.h"

namespace {

// Standard error into a file, as during a run, then the crash.
[[noreturn]] void crash_with_stderr_in_file(const std::string& path, int signal_number) {
  host::install_signal_handlers();
  host::StandardErrorToFile to_file(path);
  std::raise(signal_number);
  _exit(0);  // not reached: the signal ends the program
}

TEST(CrashHandlerDeathTest, GivesStandardErrorBackAndDiesOfTheSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  kenbey_test::TempDirectory dir;
  const std::string path = dir.path() + "/kenbey.err";
  EXPECT_EXIT(crash_with_stderr_in_file(path, SIGABRT), testing::KilledBySignal(SIGABRT),
              "kenbey: crashed; the transmitter's keying lines were dropped");
}

TEST(CrashHandlerDeathTest, RemovesTheMessagesFileWhenNothingWasWritten) {
  GTEST_FLAG_SET(death_test_style, "fast");   // the child's file is this test's
  kenbey_test::TempDirectory dir;
  const std::string path = dir.path() + "/kenbey.err";
  EXPECT_EXIT(crash_with_stderr_in_file(path, SIGABRT), testing::KilledBySignal(SIGABRT), "crashed");
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "an empty kenbey.err left behind";
}

// rigctld that has stopped reading: its connection's buffers are full, and
// the unkey command must not hold the crash up.
[[noreturn]] void crash_with_a_full_connection(int signal_number) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) _exit(2);
  fcntl(pair[0], F_SETFL, O_NONBLOCK);
  char junk[4096] = {};
  while (write(pair[0], junk, sizeof junk) > 0) {
  }
  fcntl(pair[0], F_SETFL, 0);   // blocking again, as hamlib's socket is
  host::install_signal_handlers();
  host::add_unkey_command(pair[0], "\nT 0\n");
  std::raise(signal_number);
  _exit(0);
}

TEST(CrashHandlerDeathTest, AnUnkeyCommandThatFindsNoRoomDoesNotHoldTheCrashUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(crash_with_a_full_connection(SIGABRT), testing::KilledBySignal(SIGABRT), "crashed");
}

// A stop signal while the machine's thread is held where no clock waits: it
// never comes to its forced end, the keying's watchdog ends the program.
[[noreturn]] void stop_with_the_machine_held() {
  host::install_signal_handlers();
  host::KeyingWatchdog watchdog(200'000'000);
  watchdog.start();
  host::simulate_signal(SIGTERM);
  for (;;) pause();
}

TEST(StuckEndDeathTest, TheWatchdogEndsAProgramWhoseStationNeverAnswersAStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(stop_with_the_machine_held(), testing::ExitedWithCode(128 + SIGTERM),
              "the station did not answer it");
}

TEST(KeyingLines, AreKeptUntilRemoved) {
  // A descriptor that is no serial port: the drop's ioctl fails harmlessly.
  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int added = 0;
  while (added < 100 && host::add_keying_line(fd, TIOCM_RTS)) ++added;
  EXPECT_GT(added, 0);
  EXPECT_LT(added, 100) << "a fixed table, as a signal handler needs";
  host::drop_keying_lines();
  host::remove_keying_line(fd);
  EXPECT_TRUE(host::add_keying_line(fd, TIOCM_DTR)) << "room again after removal";
  host::remove_keying_line(fd);
  ::close(fd);
}

}  // namespace
