// The 8253 on the board: counter 0's divisor gives the tick on IR0, counter
// 2's the 8251A's character time, both from the clock family of 0000:0501h.
#include <gtest/gtest.h>

#include <vector>

#include "platform/attach.h"
#include "platform/platform.h"
#include "support/harness.h"

namespace kenbey_test {
namespace {

std::vector<int64_t> tick_times;

void record_tick() {
  tick_times.push_back(platform::machine().now_ns());
  platform::port_out(0x00, 0x20);  // end of interrupt
}

void program_counter0(uint16_t divisor) {
  platform::port_out(0x77, 0x36);
  platform::port_out(0x71, static_cast<uint8_t>(divisor));
  platform::port_out(0x71, static_cast<uint8_t>(divisor >> 8));
}

void unmask_ir0() { platform::port_out(0x02, platform::port_in(0x02) & 0xFE); }

struct FamilyCase {
  const char* name;
  uint8_t bios_byte;
  uint16_t tick_divisor;
  uint16_t baud_divisor;
  int64_t character_ns;  // 7.5 bits of 16 * divisor / clock
};

class ClockFamily : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(ClockFamily, TickIsExactlyHundredHertzWithoutDrift) {
  TestStation station;
  station.machine.low_memory[0x501] = GetParam().bios_byte;
  tick_times.clear();
  platform::dos_set_vector(0x08, record_tick);
  program_counter0(GetParam().tick_divisor);
  int64_t loaded = station.now();
  unmask_ir0();
  station.run_for(10 * kSecond);
  ASSERT_EQ(tick_times.size(), 1000u);
  for (size_t k = 0; k < tick_times.size(); ++k)
    ASSERT_EQ(tick_times[k], loaded + static_cast<int64_t>(k + 1) * 10 * kMillisecond) << k;
}

TEST_P(ClockFamily, CounterTwoSetsTheCharacterTime) {
  TestStation station;
  station.machine.low_memory[0x501] = GetParam().bios_byte;
  platform::port_out(0x77, 0xB6);
  platform::port_out(0x75, static_cast<uint8_t>(GetParam().baud_divisor));
  platform::port_out(0x75, static_cast<uint8_t>(GetParam().baud_divisor >> 8));
  for (uint8_t b : {0x00, 0x00, 0x00, 0x40, 0x82}) platform::port_out(0x32, b);
  EXPECT_EQ(station.machine.usart.character_ns(), GetParam().character_ns);
}

INSTANTIATE_TEST_SUITE_P(
    Families, ClockFamily,
    ::testing::Values(
        // 15 half bits * 16 * 2746 / 1.9968 MHz = 165.024 ms (45.448 baud)
        FamilyCase{"EightMHzFamily", 0x80, 19968, 2746, 165'024'038},
        // 15 half bits * 16 * 3380 / 2.4576 MHz = 165.039 ms (45.444 baud)
        FamilyCase{"FiveMHzFamily", 0x00, 24576, 3380, 165'039'062}),
    [](const ::testing::TestParamInfo<FamilyCase>& info) { return info.param.name; });

TEST(I8253, ReloadRestartsThePhase) {
  TestStation station;
  tick_times.clear();
  platform::dos_set_vector(0x08, record_tick);
  program_counter0(19968);
  unmask_ir0();
  station.run_for(25 * kMillisecond);  // ticks at 10 and 20 ms
  program_counter0(9984);              // 200 Hz from 25 ms on
  station.run_for(10 * kMillisecond);
  EXPECT_EQ(tick_times, (std::vector<int64_t>{10 * kMillisecond, 20 * kMillisecond,
                                               30 * kMillisecond, 35 * kMillisecond}));
}

TEST(I8253, LatchedCountReadsLowThenHigh) {
  TestStation station;
  program_counter0(19968);
  station.clock.advance(2'500'000);  // a quarter period: 4992 input pulses
  station.machine.port_out(0x77, 0x00);  // latch counter 0
  station.clock.advance(1'000'000);  // the latch holds
  uint8_t low = station.machine.port_in(0x71);
  uint8_t high = station.machine.port_in(0x71);
  EXPECT_EQ(low | (high << 8), 19968 - 4992);
}

}  // namespace
}  // namespace kenbey_test
