#include "host/real_clock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "host/signals.h"

namespace {

// A pipe as a source of input.
class PipeSource : public host::WaitSource {
 public:
  PipeSource() {
    if (pipe2(fds_, O_NONBLOCK) != 0) std::abort();
  }
  ~PipeSource() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int wait_fd() override { return wanted ? fds_[0] : -1; }
  int64_t wake_by_ns() override { return wake_by; }
  void quiet() override { ++quiet_calls; }
  void ready(short revents) override {
    ++ready_calls;
    last_revents = revents;
    char buffer[16];
    while (::read(fds_[0], buffer, sizeof buffer) > 0) {
    }
  }
  void put() { ASSERT_EQ(::write(fds_[1], "k", 1), 1); }
  // Closed and made again: the lowest free numbers, the same ones.
  void reopen() {
    ::close(fds_[0]);
    ::close(fds_[1]);
    if (pipe2(fds_, O_NONBLOCK) != 0) std::abort();
  }
  int read_end() const { return fds_[0]; }

  bool wanted = true;
  int64_t wake_by = pc98::kNever;
  int ready_calls = 0;
  int quiet_calls = 0;
  short last_revents = 0;

 private:
  int fds_[2];
};

constexpr int64_t kHour = 3600LL * 1'000'000'000;

// Each of these waits would last an hour if the wait did not end early: a
// failure hangs until CTest's time-out rather than passing by luck.
TEST(RealClock, InputEndsTheWaitAndIsHandedToItsSource) {
  host::RealClock clock;
  PipeSource source;
  clock.add_source(&source);
  source.put();
  clock.wait_until(clock.now_ns() + kHour);
  EXPECT_EQ(source.ready_calls, 1);
  EXPECT_TRUE(source.last_revents & POLLIN);
  EXPECT_EQ(clock.woken_by_input, 1u);
}

TEST(RealClock, ADescriptorOpenedAgainUnderItsNumberIsWatchedAgain) {
  host::RealClock clock;
  PipeSource source;
  clock.add_source(&source);
  source.put();
  clock.wait_until(clock.now_ns() + kHour);   // registered, and read
  const int before = source.read_end();
  source.reopen();   // a line lost and opened again between two waits
  ASSERT_EQ(source.read_end(), before);
  source.put();
  clock.wait_until(clock.now_ns() + kHour);
  EXPECT_EQ(source.ready_calls, 2);
}

TEST(RealClock, InputOnADescriptorNoLongerWatchedDoesNotEndTheWait) {
  host::RealClock clock;
  PipeSource source;
  clock.add_source(&source);
  source.put();
  clock.wait_until(clock.now_ns() + kHour);   // registered
  source.put();
  source.wanted = false;   // input waiting, left for the yield point to read
  clock.wait_until(clock.now_ns() + 20'000'000);
  EXPECT_EQ(source.ready_calls, 1);
  EXPECT_EQ(clock.woken_by_input, 1u);
  source.wanted = true;
  clock.wait_until(clock.now_ns() + kHour);
  EXPECT_EQ(source.ready_calls, 2);
}

// Quiet: watched through a whole wait and not ready.  Not after input, nor
// when the descriptor was not watched, nor after a spun wait.
TEST(RealClock, ASourceWatchedThroughAWaitWithoutInputIsToldSo) {
  host::RealClock clock;
  PipeSource source;
  clock.add_source(&source);
  clock.wait_until(clock.now_ns() + 5'000'000);
  EXPECT_EQ(source.quiet_calls, 1);
  source.put();
  clock.wait_until(clock.now_ns() + kHour);
  EXPECT_EQ(source.quiet_calls, 1);
  EXPECT_EQ(source.ready_calls, 1);
  source.wanted = false;
  clock.wait_until(clock.now_ns() + 5'000'000);
  source.wanted = true;
  clock.wait_until(clock.now_ns() + 100'000);   // spun, nothing watched
  EXPECT_EQ(source.quiet_calls, 1);
}

TEST(RealClock, ASourcesOwnDeadlineEndsTheWait) {
  host::RealClock clock;
  PipeSource source;
  clock.add_source(&source);
  source.wake_by = clock.now_ns();
  clock.wait_until(clock.now_ns() + kHour);
  EXPECT_EQ(source.ready_calls, 0);
}

TEST(RealClock, ASignalEndsTheWait) {
  host::install_signal_handlers();
  host::reset_signals_for_test();
  host::RealClock clock;
  raise(SIGWINCH);   // through the real handler and the self-pipe
  clock.wait_until(clock.now_ns() + kHour);
  EXPECT_TRUE(host::take_resize());
  EXPECT_FALSE(host::take_resize());
  EXPECT_FALSE(host::stop_requested());
}

TEST(RealClock, ADeadlineInThePastReturnsAtOnceAndTimeMovesOn) {
  host::RealClock clock;
  int64_t before = clock.now_ns();
  clock.wait_until(before - 1);
  EXPECT_GE(clock.now_ns(), before);
  EXPECT_GT(clock.epoch_seconds(), 1'700'000'000);
}

TEST(Signals, StopRequestKeepsTheFirstSignal) {
  host::install_signal_handlers();
  host::reset_signals_for_test();
  EXPECT_FALSE(host::stop_requested());
  host::simulate_signal(SIGTERM);
  host::simulate_signal(SIGHUP);
  EXPECT_TRUE(host::stop_requested());
  EXPECT_EQ(host::stop_signal(), SIGTERM);
  host::reset_signals_for_test();
}

// The forced end, when the station has not ended in order within the grace:
// the hook runs and the process exits with 128 + the signal.
void forced_end_hook(int status) {
  (void)status;
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, "hook ran\n", 9);
}

TEST(SignalsDeathTest, ForcedEndAfterTheGrace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        host::install_signal_handlers();
        host::reset_signals_for_test();
        host::set_forced_end_hook(forced_end_hook);
        host::simulate_signal(SIGTERM);
        host::check_forced_end(0);                        // seen: the grace starts
        host::check_forced_end(host::kStopGraceNs - 1);   // still within it
        host::check_forced_end(host::kStopGraceNs);       // over
        std::exit(0);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "hook ran");
}

}  // namespace
