// The 8251A on the board: the reset and mode sequence, the command byte's
// outputs on the line, status bits, the transmitter's pacing and the
// receiver's rules.
#include <gtest/gtest.h>

#include <vector>

#include "pc98/i8251.h"
#include "support/harness.h"

namespace kenbey_test {
namespace {

using pc98::I8251;

class Usart : public ::testing::Test {
 protected:
  // Counter 2 at 45.45 baud x16, then the reset, mode 82h and a command.
  void open(uint8_t command) {
    out(0x77, 0xB6);
    out(0x75, 0xBA);
    out(0x75, 0x0A);
    for (uint8_t b : {0x00, 0x00, 0x00, 0x40, 0x82}) out(0x32, b);
    out(0x32, command);
  }
  void out(uint16_t port, uint8_t value) { station.machine.port_out(port, value); }
  uint8_t in(uint16_t port) { return station.machine.port_in(port); }
  uint8_t status() { return in(0x32); }
  int64_t T() { return station.machine.usart.character_ns(); }
  // Write a code as a program does: wait until TxRDY shows, then write.
  void send_when_ready(uint8_t code) {
    while (!(status() & I8251::kTxRdy)) station.machine.idle_wait();
    out(0x30, code);
  }

  TestStation station;
};

TEST_F(Usart, ResetSequenceReachesCommandStateFromAnyState) {
  // From power-on (expecting a mode), from command state, and from the middle
  // of a synchronous mode's sync characters.
  std::vector<std::vector<uint8_t>> before = {{}, {0x4E, 0x37}, {0x00}};
  for (const auto& prefix : before) {
    TestStation fresh;
    for (uint8_t b : prefix) fresh.machine.port_out(0x32, b);
    for (uint8_t b : {0x00, 0x00, 0x00, 0x40}) fresh.machine.port_out(0x32, b);
    EXPECT_EQ(fresh.machine.usart.state(), I8251::State::kMode);
    fresh.machine.port_out(0x32, 0x82);
    EXPECT_EQ(fresh.machine.usart.state(), I8251::State::kCommand);
    EXPECT_EQ(fresh.machine.usart.mode(), 0x82);
  }
}

TEST_F(Usart, CommandBytesDriveTheLineControls) {
  using C = FakeLine::Controls;
  struct Case {
    uint8_t command;
    C controls;  // tx_enable, rts, dtr, rx_enable
  } cases[] = {
      {0x30, {false, true, false, false}},  // line_open: RTS
      {0x16, {false, false, true, true}},   // receive: DTR, RxEN
      {0x31, {true, true, false, false}},   // transmit: TxEN, RTS
      {0x00, {false, false, false, false}}, // closed
      {0x40, {false, false, false, false}}, // internal reset clears the command
  };
  open(0x00);
  for (const Case& c : cases) {
    if (station.machine.usart.state() != I8251::State::kCommand) out(0x32, 0x82);
    out(0x32, c.command);
    EXPECT_EQ(station.line.controls, c.controls) << std::hex << int(c.command);
  }
}

TEST_F(Usart, CodesLeaveBackToBackAtTheCharacterTime) {
  open(0x31);
  int64_t t0 = station.now();
  EXPECT_EQ(status() & (I8251::kTxRdy | I8251::kTxEmpty), I8251::kTxRdy | I8251::kTxEmpty);
  for (uint8_t code : {0x01, 0x02, 0x03}) send_when_ready(code);
  station.run_for(T() * 3);
  ASSERT_EQ(station.line.sent.size(), 3u);
  EXPECT_EQ(station.line.sent[0], std::make_pair(t0, uint8_t{0x01}));
  EXPECT_EQ(station.line.sent[1], std::make_pair(t0 + T(), uint8_t{0x02}));
  EXPECT_EQ(station.line.sent[2], std::make_pair(t0 + 2 * T(), uint8_t{0x03}));
  EXPECT_EQ(T(), 165'024'038);  // 7.5 bits at 45.448 baud
}

TEST_F(Usart, TxRdyAndTxEmptyFollowHoldingAndShiftRegisters) {
  open(0x31);
  out(0x30, 0x11);  // straight into the shifter
  EXPECT_EQ(status() & 0x05, I8251::kTxRdy);  // holding empty, shifter busy
  out(0x30, 0x12);  // waits in the holding register
  EXPECT_EQ(status() & 0x05, 0);
  station.run_for(T());  // 0x12 moves on
  EXPECT_EQ(status() & 0x05, I8251::kTxRdy);
  station.run_for(T());
  EXPECT_EQ(status() & 0x05, I8251::kTxRdy | I8251::kTxEmpty);
}

TEST_F(Usart, CodeWaitsForTxEnAndIsMaskedToFiveBits) {
  open(0x30);  // RTS only
  out(0x30, 0xE3);
  station.run_for(T());
  EXPECT_TRUE(station.line.sent.empty());
  EXPECT_EQ(status() & I8251::kTxRdy, 0);
  out(0x32, 0x31);
  EXPECT_EQ(station.line.sent_codes(), (std::vector<uint8_t>{0x03}));
}

TEST_F(Usart, WriteIntoFullHoldingRegisterReplacesTheWaitingCode) {
  open(0x31);
  out(0x30, 0x01);
  out(0x30, 0x02);
  out(0x30, 0x03);  // 0x02 is lost, as on the chip
  station.run_for(3 * T());
  EXPECT_EQ(station.line.sent_codes(), (std::vector<uint8_t>{0x01, 0x03}));
}

TEST_F(Usart, ReceivesOnlyWhileRxEnIsSet) {
  open(0x31);  // transmit direction: receiver off
  station.line.inject(0x05);
  station.run_for(T());
  EXPECT_EQ(status() & I8251::kRxRdy, 0);
  EXPECT_EQ(station.line.pending(), 0u);  // taken off the air and lost
  out(0x32, 0x16);
  station.line.inject(0x06);
  station.run_for(kMillisecond);
  EXPECT_NE(status() & I8251::kRxRdy, 0);
  EXPECT_EQ(in(0x30), 0x06);
  EXPECT_EQ(status() & I8251::kRxRdy, 0);  // reading the data clears RxRDY
}

// The receiver's rhythm: (arrival, code) as the program reads them, reading
// each one as soon as RxRDY shows.
std::vector<std::pair<int64_t, uint8_t>> read_codes(TestStation& station, size_t count) {
  std::vector<std::pair<int64_t, uint8_t>> got;
  while (got.size() < count) {
    if (station.machine.port_in(0x32) & I8251::kRxRdy)
      got.emplace_back(station.now(), station.machine.port_in(0x30));
    station.machine.idle_wait();
  }
  return got;
}

TEST_F(Usart, BurstDrainsOneSingleStopFrameApart) {
  open(0x16);
  // Start, five data bits and one stop bit at 45.448 baud; the closest two
  // codes may follow each other is half a stop bit less.
  EXPECT_EQ(station.machine.usart.receive_frame_ns(), 154'022'435);
  EXPECT_EQ(station.machine.usart.receive_spacing_ns(), 143'020'833);
  int64_t frame = station.machine.usart.receive_frame_ns();
  int64_t t0 = station.now();
  station.line.inject_codes({0x01, 0x02, 0x03, 0x04});
  EXPECT_EQ(read_codes(station, 4), (std::vector<std::pair<int64_t, uint8_t>>{
                                        {t0, 0x01},
                                        {t0 + frame, 0x02},
                                        {t0 + 2 * frame, 0x03},
                                        {t0 + 3 * frame, 0x04}}));
}

// A steady sender, its codes spaced period_ns apart: each is read when it
// arrives, however many there are, down to 6.5 bit times; a faster one
// falls behind, its codes taken between 6.5 and 7 bit times apart.
struct SteadySender {
  const char* name;
  int64_t period_ns;
  bool keeps_pace;
};

class UsartSteadySender : public Usart, public ::testing::WithParamInterface<SteadySender> {};

TEST_P(UsartSteadySender, NeverFallsBehindWhileTheLineCouldCarryIt) {
  constexpr size_t kCodes = 3000;
  open(0x16);
  int64_t t0 = station.now() + kMillisecond;
  for (size_t i = 0; i < kCodes; ++i)
    station.line.inject_at(t0 + static_cast<int64_t>(i) * GetParam().period_ns,
                           static_cast<uint8_t>(i & 0x1F));
  auto got = read_codes(station, kCodes);
  const I8251& usart = station.machine.usart;
  for (size_t i = 0; i < kCodes; ++i) {
    ASSERT_EQ(got[i].second, i & 0x1F) << "code " << i;
    if (GetParam().keeps_pace) {
      ASSERT_EQ(got[i].first, t0 + static_cast<int64_t>(i) * GetParam().period_ns) << i;
    } else if (i > 0) {
      ASSERT_GE(got[i].first - got[i - 1].first, usart.receive_spacing_ns()) << i;
      ASSERT_LE(got[i].first - got[i - 1].first, usart.receive_frame_ns()) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Senders, UsartSteadySender,
    ::testing::Values(
        // 1.5 stop bits, 5 % fast (165 ms / 1.05)
        SteadySender{"OneAndAHalfStopBitsFivePercentFast", 157'165'750, true},
        SteadySender{"OneStopBit", 154'022'436, true},
        SteadySender{"OneStopBitTwoPointSevenPercentFast", 150'000'000, true},
        SteadySender{"OneStopBitFivePercentFast", 146'688'034, true},
        SteadySender{"FasterThanAnyFrame", 100'000'000, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Usart, ErrorFlagsAndErrorReset) {
  open(0x16);
  station.line.inject(0x07, /*framing_error=*/true);
  station.run_for(kMillisecond);
  EXPECT_EQ(status() & (I8251::kRxRdy | I8251::kFramingError),
            I8251::kRxRdy | I8251::kFramingError);
  out(0x32, 0x16);  // the station's re-arm: ER clears PE, OE, FE
  EXPECT_EQ(status() & (I8251::kParityError | I8251::kOverrunError | I8251::kFramingError), 0);
  EXPECT_EQ(in(0x30), 0x07);
}

TEST_F(Usart, CompleteCodeWaitsForTheReadOfThePreviousOne) {
  // The chip would overrun; the model's CPU may be a host process held up
  // for longer than a character, so nothing is lost.
  open(0x16);
  station.line.inject_codes({0x07, 0x08});
  station.run_for(3 * T());
  EXPECT_EQ(status() & (I8251::kRxRdy | I8251::kOverrunError), I8251::kRxRdy);
  EXPECT_EQ(in(0x30), 0x07);
  station.run_for(kMillisecond);
  EXPECT_NE(status() & I8251::kRxRdy, 0);
  EXPECT_EQ(in(0x30), 0x08);
  // The next code still counts from when these were due, not from the reads.
  int64_t t1 = station.now();
  station.line.inject(0x09);
  EXPECT_EQ(read_codes(station, 1), (std::vector<std::pair<int64_t, uint8_t>>{{t1, 0x09}}));
}

TEST_F(Usart, ReceiverSwitchedOffLosesTheCodeComingIn) {
  open(0x16);
  station.line.inject_codes({0x01, 0x02});
  station.run_for(kMillisecond);
  EXPECT_EQ(in(0x30), 0x01);   // 0x02 is coming in, due a frame later
  out(0x32, 0x31);             // transmit: receiver off
  out(0x32, 0x16);
  station.run_for(2 * T());
  EXPECT_EQ(status() & I8251::kRxRdy, 0);
}

TEST_F(Usart, DsrStatusBitFollowsTheLine) {
  open(0x16);
  station.line.dsr_on = false;
  EXPECT_EQ(status() & I8251::kDsr, 0);
  station.line.dsr_on = true;
  EXPECT_EQ(status() & I8251::kDsr, I8251::kDsr);
}

}  // namespace
}  // namespace kenbey_test
