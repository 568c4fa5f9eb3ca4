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

TEST_F(Usart, BurstArrivesOneCodePerCharacterTime) {
  open(0x16);
  int64_t t0 = station.now();
  station.line.inject_codes({0x01, 0x02, 0x03});
  std::vector<std::pair<int64_t, uint8_t>> got;
  while (got.size() < 3) {
    if (status() & I8251::kRxRdy) got.emplace_back(station.now(), in(0x30));
    station.machine.idle_wait();
  }
  EXPECT_EQ(got, (std::vector<std::pair<int64_t, uint8_t>>{
                     {t0, 0x01}, {t0 + T(), 0x02}, {t0 + 2 * T(), 0x03}}));
}

TEST_F(Usart, ErrorFlagsAndErrorReset) {
  open(0x16);
  station.line.inject(0x07, /*framing_error=*/true);
  station.run_for(kMillisecond);
  EXPECT_EQ(status() & (I8251::kRxRdy | I8251::kFramingError),
            I8251::kRxRdy | I8251::kFramingError);
  // Unread, the next code overwrites it: overrun.
  station.line.inject(0x08);
  station.run_for(T());
  uint8_t s = status();
  EXPECT_NE(s & I8251::kOverrunError, 0);
  EXPECT_EQ(in(0x30), 0x08);
  out(0x32, 0x16);  // the station's re-arm: ER clears PE, OE, FE
  EXPECT_EQ(status() & (I8251::kParityError | I8251::kOverrunError | I8251::kFramingError), 0);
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
