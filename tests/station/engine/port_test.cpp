// The port set-up, the tick and its cadence, the interrupt hooks.
#include <gtest/gtest.h>

#include <vector>

#include "engine_fixture.h"

namespace kenbey_test {
namespace {

using namespace kenbey;
using Bytes = std::vector<uint8_t>;

// Does nothing; its address is a recognisable value to plant in a vector, so that a test can see
// whether it was saved and given back.
void sentinel_handler() {}

class PortTest : public EngineTest {};

struct ClockFamily {
  uint8_t bios_byte;
  Bytes counter0;
  Bytes counter2;
};

class DivisorTest : public PortTest, public ::testing::WithParamInterface<ClockFamily> {};

TEST_P(DivisorTest, CountersGetTheDivisorsOfTheClockFamily) {
  // The byte has to be in place before the two calls, because the divisors they write depend on
  // it.
  station.machine.low_memory[0x501] = GetParam().bios_byte;
  tick_install();
  baud_clock_set();
  EXPECT_EQ(station.writes_to(0x77), (Bytes{0x36, 0xB6}));
  EXPECT_EQ(station.writes_to(0x71), GetParam().counter0);
  EXPECT_EQ(station.writes_to(0x75), GetParam().counter2);
  // Either family ticks at 100 Hz.
  uint8_t before = TickCounter;
  station.run_for(kSecond);
  // The subtraction is cut to eight bits, so a counter that wraps during the second still gives
  // the right difference.
  int ticks = static_cast<uint8_t>(TickCounter - before);
  EXPECT_GE(ticks, 99);
  EXPECT_LE(ticks, 101);
}

// The divisors are written low byte first. 4E00h is 19968 and 6000h is 24576, which at 100 Hz mean
// input clocks of 1996800 and 2457600 Hz. Counter 2 gets 0ABAh, 2746, or 0D34h, 3380; both bring
// these clocks down to about 727 Hz.
INSTANTIATE_TEST_SUITE_P(Port, DivisorTest,
                         ::testing::Values(ClockFamily{0x80, {0x00, 0x4E}, {0xBA, 0x0A}},
                                           ClockFamily{0x00, {0x00, 0x60}, {0x34, 0x0D}}));

TEST_F(PortTest, TickInstallHooksOnceAndRemoveGivesTheVectorBack) {
  station.machine.vectors[0x08] = sentinel_handler;
  EXPECT_EQ(tick_install(), 0);
  EXPECT_EQ(station.machine.vectors[0x08], &tick_handler);
  EXPECT_EQ(station.machine.vectors[0x23], &break_handler);
  EXPECT_EQ(station.machine.pic.imr & 0x01, 0) << "IR0 unmasked";
  // A second install must not save the vector again: it would save tick_handler itself, and
  // removal would then leave the tick hooked.
  EXPECT_EQ(tick_install(), 1);
  EXPECT_EQ(TickHook.saved, &sentinel_handler) << "the vector found the first time is kept";

  EXPECT_EQ(tick_remove(), 0);
  EXPECT_EQ(station.machine.vectors[0x08], &sentinel_handler);
  EXPECT_EQ(station.machine.pic.imr & 0x01, 0x01) << "IR0 masked";
  EXPECT_EQ(tick_remove(), 1);
  EXPECT_EQ(station.machine.vectors[0x23], &break_handler) << "the break vector stays";
}

TEST_F(PortTest, TheClockIsRefreshedOnTheFirstTickAndEveryEleventh) {
  tick_install();
  std::vector<int> refreshed;
  for (int tick = 1; tick <= 40; ++tick) {
    ClockLastSecond = 0xEE;   // no real second: clock_update always takes it
    one_tick();
    if (ClockLastSecond != 0xEE) refreshed.push_back(tick);
  }
  EXPECT_EQ(refreshed, (std::vector<int>{1, 12, 23, 34}));
  EXPECT_EQ(TickCounter, 40);
}

TEST_F(PortTest, TickCounterWraps) {
  tick_install();
  TickCounter = 255;
  one_tick();
  EXPECT_EQ(TickCounter, 0);
}

TEST_F(PortTest, LineOpenResetsProgramsAndListens) {
  tick_install();
  baud_clock_set();
  station.machine.system_port.port_c = 0xFE;   // buzzer silent, both transmit interrupts enabled
  station.machine.vectors[0x0C] = sentinel_handler;
  station.clear_writes();
  line_open();
  // The three zeros bring the 8251A to where it takes 40h as a reset command, whatever state it
  // was in. After the reset it expects the mode byte first, so 82h must come before the commands
  // 30h and 16h.
  EXPECT_EQ(station.writes_to(0x32), (Bytes{0x00, 0x00, 0x00, 0x40, 0x82, 0x30, 0x16}));
  EXPECT_EQ(CommandShadow, 0x16);
  // FEh to F9h sets bit 0, the receive-ready enable, and clears bits 1 and 2, the transmit
  // enables; the upper bits, the buzzer's among them, stay.
  EXPECT_EQ(station.machine.system_port.port_c, 0xF9) << "receive-ready interrupt only";
  EXPECT_EQ(station.machine.pic.imr & 0x10, 0) << "IR4 unmasked";
  EXPECT_EQ(station.machine.vectors[0x0C], &receive_handler);
  EXPECT_TRUE(station.machine.interrupt_flag);
  EXPECT_EQ(LineDirection, 0);
  EXPECT_EQ(shift_indicator(), 'L');

  // Opened again: programmed again, the saved vector not overwritten.
  line_open();
  EXPECT_EQ(LineHook.saved, &sentinel_handler);

  station.clear_writes();
  line_close();
  EXPECT_EQ(station.writes_to(0x32), (Bytes{0x00}));
  EXPECT_EQ(CommandShadow, 0x16) << "the shadow keeps the last command";
  EXPECT_EQ(station.machine.vectors[0x0C], &sentinel_handler);
  EXPECT_EQ(station.machine.pic.imr & 0x10, 0x10) << "IR4 masked";
  EXPECT_TRUE(station.machine.interrupt_flag);
  EXPECT_EQ(station.machine.system_port.port_c, 0xF9) << "port 35h is left as it was set";

  station.clear_writes();
  line_close();   // not hooked: only the port goes off
  EXPECT_EQ(station.writes_to(0x32), (Bytes{0x00}));
  EXPECT_EQ(station.machine.vectors[0x0C], &sentinel_handler);
}

struct CommandCase {
  uint8_t shadow, mask, value, written;
};

// The byte written takes the masked bits from the value and the rest from the shadow. Shadow 31h
// with mask 01h and value 00h gives 30h; shadow 00h with mask 22h and value FFh gives 22h.
TEST_F(PortTest, LineCommandMergesWithTheShadowAndReturnsThePrevious) {
  for (const CommandCase& c : {CommandCase{0x31, 0xFF, 0x16, 0x16}, CommandCase{0x31, 0x01, 0x00, 0x30},
                               CommandCase{0x16, 0xFF, 0x31, 0x31}, CommandCase{0x00, 0x22, 0xFF, 0x22}}) {
    CommandShadow = c.shadow;
    station.clear_writes();
    EXPECT_EQ(line_command(c.mask, c.value), c.shadow);
    EXPECT_EQ(station.writes_to(0x32), (Bytes{c.written}));
    EXPECT_EQ(CommandShadow, c.written);
    EXPECT_TRUE(station.machine.interrupt_flag);
  }
}

TEST_F(PortTest, WaitTenthsCountsTicks) {
  tick_install();
  for (int16_t n : {0, -3}) {
    int64_t before = station.now();
    wait_tenths(n);
    EXPECT_EQ(station.now(), before) << n << " returns at once";
  }
  for (int16_t n : {1, 5}) {
    // Starting just after a tick fixes the phase. A tenth is ten ticks, and the count may come out
    // one short: 49 or 50 for n = 5.
    one_tick();
    uint8_t before = TickCounter;
    wait_tenths(n);
    int elapsed = static_cast<uint8_t>(TickCounter - before);
    EXPECT_GE(elapsed, 10 * n - 1) << n;
    EXPECT_LE(elapsed, 10 * n) << n;
  }
}

TEST_F(PortTest, TickAcknowledgesEveryTick) {
  tick_install();
  station.clear_writes();
  ticks(3);
  // 20h is the interrupt controller's end-of-interrupt command. Without it the tick would stay in
  // service and block further ticks.
  EXPECT_EQ(station.writes_to(0x00), (Bytes{0x20, 0x20, 0x20}));
  EXPECT_EQ(station.machine.pic.isr, 0);
}

}  // namespace
}  // namespace kenbey_test
