// The lines' receive buffer and read bound: a burst is kept whole, a flood
// is dropped past the buffer and told once, and one wake-up reads a bounded
// amount however much the far end has written.
#include "host/lines/received_codes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/lines/serial_line.h"

namespace {

using host::ReadBound;
using host::ReceivedCodes;

constexpr int64_t kMs = 1'000'000;

void put_codes(ReceivedCodes& codes, size_t n) {
  for (size_t i = 0; i < n; ++i) codes.put({static_cast<uint8_t>(i & 0x1F), false});
}

size_t take_all(ReceivedCodes& codes) {
  size_t n = 0;
  pc98::ReceivedCode code;
  while (codes.take(code)) ++n;
  return n;
}

TEST(ReceivedCodes, ABurstThatFitsIsKeptInOrderWithoutANotice) {
  ReceivedCodes codes;
  put_codes(codes, ReceivedCodes::kCapacity);
  for (size_t i = 0; i < ReceivedCodes::kCapacity; ++i) {
    pc98::ReceivedCode code;
    ASSERT_TRUE(codes.take(code));
    ASSERT_EQ(code.code, i & 0x1F);
  }
  EXPECT_EQ(codes.dropped(), 0u);
  EXPECT_EQ(codes.take_notice(), "");
}

TEST(ReceivedCodes, AFloodIsCountedAndToldOncePerFlood) {
  ReceivedCodes codes;
  put_codes(codes, ReceivedCodes::kCapacity + 100);
  EXPECT_EQ(codes.dropped(), 100u);
  EXPECT_EQ(codes.take_notice(), ReceivedCodes::kDropNotice);
  // The flood goes on while the station takes codes: no second notice.
  pc98::ReceivedCode code;
  codes.take(code);
  put_codes(codes, 50);
  EXPECT_EQ(codes.dropped(), 149u);
  EXPECT_EQ(codes.take_notice(), "");
  // Drained, a new flood is a new notice.
  EXPECT_EQ(take_all(codes), ReceivedCodes::kCapacity);
  put_codes(codes, ReceivedCodes::kCapacity + 1);
  EXPECT_EQ(codes.take_notice(), ReceivedCodes::kDropNotice);
  EXPECT_EQ(codes.dropped(), 150u);
}

TEST(ReadBound, AFullReadRestsTheDescriptorBriefly) {
  ReadBound bound;
  bound.read_done(ReadBound::kReadBytes - 1, 0);
  EXPECT_FALSE(bound.resting(0));
  EXPECT_EQ(bound.wake_by_ns(0), pc98::kNever);
  bound.read_done(ReadBound::kReadBytes, 100 * kMs);
  EXPECT_TRUE(bound.resting(100 * kMs));
  EXPECT_EQ(bound.wake_by_ns(100 * kMs), 100 * kMs + ReadBound::kRestNs);
  EXPECT_FALSE(bound.resting(100 * kMs + ReadBound::kRestNs));
}

// The far end of a pty floods it with more codes than the buffer holds: a
// wake-up reads only what fits, the rest waits in the kernel, and every code
// comes through in order as the 8251A takes them, none dropped.
TEST(ReceivedCodes, APtyFloodWaitsInTheKernelAndNoneIsDropped) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  ::close(slave);
  host::SerialLine line(name, host::CsMode::kOn);
  std::string error;
  ASSERT_TRUE(line.open(error)) << error;
  std::vector<uint8_t> flood(5000);
  for (size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<uint8_t>(i % 31);
  ASSERT_EQ(::write(master, flood.data(), flood.size()), static_cast<ssize_t>(flood.size()));
  // Wait (not a timing) until the pty has passed more than the buffer on.
  int waiting = 0;
  for (int tries = 0; tries < 400 && waiting < 2000; ++tries) {
    pollfd p{line.wait_fd(), POLLIN, 0};
    ::poll(&p, 1, 5);
    ioctl(line.wait_fd(), FIONREAD, &waiting);
  }
  ASSERT_GE(waiting, 2000);
  line.poll();
  EXPECT_EQ(line.wait_fd(), -1) << "a full buffer is not woken for";
  std::vector<uint8_t> received;
  pc98::ReceivedCode code;
  while (line.receive(code)) received.push_back(code.code);
  EXPECT_EQ(received.size(), ReceivedCodes::kCapacity);
  for (int tries = 0; tries < 2000 && received.size() < flood.size(); ++tries) {
    if (int fd = line.wait_fd(); fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 5);
    }
    line.poll();
    while (line.receive(code)) received.push_back(code.code);
  }
  EXPECT_EQ(received, flood);
  EXPECT_EQ(line.codes_dropped(), 0u);
  EXPECT_EQ(line.take_notice(), "");
  ::close(master);
}

struct GapLog : host::DroppedCodesLog {
  void codes_dropped(uint64_t count) override { told.push_back(count); }
  std::vector<uint64_t> told;
};

// A gap is told once the codes before it are taken; drops in a row are one
// gap; codes given up by clear() take their gaps with them.
TEST(ReceivedCodes, AGapIsToldWhenTheCodesBeforeItHaveBeenTaken) {
  ReceivedCodes codes;
  GapLog log;
  codes.set_gap_log(&log);
  put_codes(codes, ReceivedCodes::kCapacity + 100);
  pc98::ReceivedCode code;
  for (size_t i = 0; i + 1 < ReceivedCodes::kCapacity; ++i) codes.take(code);
  put_codes(codes, ReceivedCodes::kCapacity - 1);   // kept after the gap,
  put_codes(codes, 7);                              // a second gap behind them
  EXPECT_TRUE(log.told.empty());
  codes.take(code);
  EXPECT_EQ(log.told, std::vector<uint64_t>{100});
  for (size_t i = 0; i + 1 < ReceivedCodes::kCapacity; ++i) codes.take(code);
  EXPECT_EQ(log.told, (std::vector<uint64_t>{100, 7}));

  put_codes(codes, ReceivedCodes::kCapacity + 3);
  codes.clear();
  put_codes(codes, 1);
  codes.take(code);
  EXPECT_EQ(log.told, (std::vector<uint64_t>{100, 7}));
}

}  // namespace
