// The system 8255: the CS line on port 33h, the RS-232C interrupt enables of
// port 35h and the buzzer's bit set/reset on 37h.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/harness.h"

namespace kenbey_test {
namespace {

TEST(I8255, Port33Bit6IsSetWhileCsIsOff) {
  TestStation station;
  station.line.cs_on = true;
  EXPECT_EQ(platform::port_in(0x33) & 0x40, 0x00);
  station.line.cs_on = false;
  EXPECT_EQ(platform::port_in(0x33) & 0x40, 0x40);
}

TEST(I8255, Port35KeepsTheBitsItIsGiven) {
  TestStation station;
  EXPECT_EQ(platform::port_in(0x35) & 0x07, 0x00);  // no RS-232C interrupts at boot
  platform::port_out(0x35, 0xA9);
  EXPECT_EQ(platform::port_in(0x35), 0xA9);
}

TEST(I8255, BuzzerFollowsPortCBit3) {
  TestStation station;
  station.clock.advance(5 * kMillisecond);
  platform::port_out(0x37, 0x06);  // bit 3 reset: sounds
  station.clock.advance(60 * kMillisecond);
  platform::port_out(0x37, 0x07);  // bit 3 set: silent
  platform::port_out(0x37, 0x07);  // no change, nothing reported
  EXPECT_EQ(station.buzzer.events,
            (std::vector<std::pair<bool, int64_t>>{{true, 5 * kMillisecond},
                                                    {false, 65 * kMillisecond}}));
  // Bit set/reset of another bit leaves the buzzer alone.
  platform::port_out(0x37, 0x01);
  EXPECT_EQ(platform::port_in(0x35) & 0x09, 0x09);
  EXPECT_EQ(station.buzzer.events.size(), 2u);
}

// Which of the 8251A's ready lines reach IR4 through the enables of port 35h.
TEST(I8255, EachEnableGatesItsReadyLineOntoIr4) {
  struct Case {
    uint8_t enables;
    bool rx_ready, transmitting;  // a received code waits / TxEN with a code shifting
    bool ir4;
  } cases[] = {
      {0x00, true, true, false},
      {0x01, true, false, true},    // RxRDY
      {0x01, false, false, false},
      {0x02, false, false, true},   // TxEMPTY: nothing to send
      {0x02, false, true, false},   // shifting: not empty
      {0x04, false, true, true},    // TxRDY pin: holding empty and TxEN
      {0x04, false, false, false},  // TxEN off: the pin stays low
  };
  for (const Case& c : cases) {
    TestStation station;
    pc98::Machine& m = station.machine;
    for (uint8_t b : {0x00, 0x00, 0x00, 0x40, 0x82}) m.port_out(0x32, b);
    m.port_out(0x32, c.transmitting ? 0x35 : 0x14);  // TxEN+RxEN / RxEN
    if (c.transmitting) m.port_out(0x30, 0x1F);
    if (c.rx_ready) station.line.inject(0x01);
    m.port_out(0x35, c.enables);
    EXPECT_EQ(m.pic.levels & 0x10 ? true : false, c.ir4)
        << "enables " << int(c.enables) << " rx " << c.rx_ready << " tx " << c.transmitting;
  }
}

}  // namespace
}  // namespace kenbey_test
