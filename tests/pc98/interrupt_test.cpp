// Interrupt delivery at platform-call boundaries: the mask, the flag, the
// priority of IR0 over IR4, the in-service register and EOI, no re-entry,
// nesting of a higher priority into a handler that enabled interrupts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/harness.h"

namespace kenbey_test {
namespace {

std::string trace;
int tick_depth = 0;
int max_tick_depth = 0;

void tick_handler() {
  ++tick_depth;
  if (tick_depth > max_tick_depth) max_tick_depth = tick_depth;
  trace += "T";
  platform::port_out(0x00, 0x20);
  --tick_depth;
}

// A tick handler that keeps IR0 in service while it makes platform calls,
// as the station's does; the first time it stays long enough for two more
// edges to pass.
void slow_tick_handler() {
  ++tick_depth;
  if (tick_depth > max_tick_depth) max_tick_depth = tick_depth;
  trace += "T";
  platform::cpu_enable();  // even with the flag set, IR0 in service blocks
  if (trace.size() == 1) platform::cpu_spin(25'000);  // 2.5 periods
  platform::port_in(0x32);
  platform::cpu_disable();
  platform::port_out(0x00, 0x20);
  --tick_depth;
}

// The receive handler's shape: check ISR, take the code, STI, work, EOI.
void receive_handler() {
  platform::port_out(0x00, 0x0B);
  uint8_t isr = platform::port_in(0x00);
  trace += (isr & 0x10) ? "R" : "r?";
  if (platform::port_in(0x32) & 0x02) platform::port_in(0x30);
  platform::cpu_enable();
  platform::cpu_spin(15'000);  // a tick falls due in here
  trace += "e";
  platform::port_out(0x00, 0x20);
}

class Interrupts : public ::testing::Test {
 protected:
  void SetUp() override {
    trace.clear();
    tick_depth = max_tick_depth = 0;
  }
  void start_tick(pc98::InterruptHandler handler) {
    platform::dos_set_vector(0x08, handler);
    platform::port_out(0x77, 0x36);
    platform::port_out(0x71, 0x00);
    platform::port_out(0x71, 0x4E);
  }
  void set_mask(uint8_t mask) { platform::port_out(0x02, mask); }
  void open_receiver() {
    platform::dos_set_vector(0x0C, receive_handler);
    platform::port_out(0x77, 0xB6);
    platform::port_out(0x75, 0xBA);
    platform::port_out(0x75, 0x0A);
    for (uint8_t b : {0x00, 0x00, 0x00, 0x40, 0x82, 0x16}) platform::port_out(0x32, b);
    platform::port_out(0x35, (platform::port_in(0x35) & 0xF8) | 0x01);
  }

  TestStation station;
};

TEST_F(Interrupts, BootMaskKeepsTickAndSerialMasked) {
  EXPECT_EQ(platform::port_in(0x02) & 0x11, 0x11);
  start_tick(tick_handler);
  station.run_for(50 * kMillisecond);
  EXPECT_EQ(trace, "");
  set_mask(0xFE & platform::port_in(0x02));
  station.run_for(50 * kMillisecond);
  // One latched request from while it was masked, then one per period.
  EXPECT_EQ(trace, "TTTTTT");
}

TEST_F(Interrupts, FlagHoldsRequestsBackUntilEnabled) {
  start_tick(tick_handler);
  set_mask(0xFE);
  platform::cpu_disable();
  station.clock.advance(35 * kMillisecond);
  platform::port_in(0x32);
  EXPECT_EQ(trace, "");
  EXPECT_EQ(platform::port_in(0x00) & 0x01, 0x01);  // IRR shows it (after ICW: IRR)
  platform::cpu_enable();
  EXPECT_EQ(trace, "T");  // three edges passed, one request latched
  uint16_t saved = platform::cpu_save_disable();
  EXPECT_EQ(saved & 0x0200, 0x0200);
  station.clock.advance(10 * kMillisecond);
  platform::port_in(0x32);
  EXPECT_EQ(trace, "T");
  platform::cpu_restore(saved);
  EXPECT_EQ(trace, "TT");
}

TEST_F(Interrupts, HandlerIsNotReenteredWhileInService) {
  start_tick(slow_tick_handler);
  set_mask(0xFE);
  station.run_for(100 * kMillisecond);
  EXPECT_EQ(max_tick_depth, 1);
  // 10 ms (until 35 ms), the one request latched meanwhile at 35 ms, then
  // 40, 50, ... 100 ms: the edges at 20 and 30 ms are lost.
  EXPECT_EQ(trace, std::string(9, 'T'));
}

TEST_F(Interrupts, TickHasPriorityOverReceiveAndNestsIntoIt) {
  start_tick(tick_handler);
  open_receiver();
  set_mask(0xEE);  // IR0 and IR4 through
  // Both fall due at the same moment: the tick goes first.
  station.run_for(9 * kMillisecond);
  platform::cpu_disable();
  station.line.inject(0x01);
  station.clock.advance(1 * kMillisecond);  // the tick is due too
  platform::port_in(0x32);
  EXPECT_EQ(trace, "");
  platform::cpu_enable();
  // T first; then R, whose STI lets the next tick in before it ends (e).
  EXPECT_EQ(trace, "TRTe");
}

TEST_F(Interrupts, ReceiveInterruptNeedsThePort35Enable) {
  open_receiver();
  platform::port_out(0x35, platform::port_in(0x35) & 0xF8);
  set_mask(0xEF);
  station.line.inject(0x01);
  station.run_for(kMillisecond);
  EXPECT_EQ(trace, "");
  EXPECT_NE(platform::port_in(0x32) & 0x02, 0);  // RxRDY waits
  platform::port_out(0x35, platform::port_in(0x35) | 0x01);
  station.run_for(20 * kMillisecond);
  EXPECT_EQ(trace, "Re");
}

TEST_F(Interrupts, Ocw3SelectsIsrOrIrrAndEoiClearsTheHighest) {
  pc98::I8259& pic = station.machine.pic;
  pic.irr = 0x11;
  pic.isr = 0x10;
  platform::port_out(0x00, 0x0B);
  EXPECT_EQ(station.machine.port_in(0x00), 0x10);
  platform::port_out(0x00, 0x0A);
  EXPECT_EQ(station.machine.port_in(0x00) & 0x01, 0x01);
  pic.isr = 0x11;
  platform::port_out(0x00, 0x20);  // IR0 first
  EXPECT_EQ(pic.isr, 0x10);
  platform::port_out(0x00, 0x20);
  EXPECT_EQ(pic.isr, 0x00);
}

TEST_F(Interrupts, NullVectorEndsTheInterruptItself) {
  start_tick(nullptr);
  set_mask(0xFE);
  station.run_for(35 * kMillisecond);
  EXPECT_EQ(station.machine.pic.isr, 0);
  // The station's handler, hooked later, gets every tick.
  platform::dos_set_vector(0x08, tick_handler);
  station.run_for(30 * kMillisecond);
  EXPECT_EQ(trace, "TTT");
}

TEST_F(Interrupts, MissingEoiBlocksFurtherTicks) {
  platform::dos_set_vector(0x08, [] { trace += "T"; });
  platform::port_out(0x77, 0x36);
  platform::port_out(0x71, 0x00);
  platform::port_out(0x71, 0x4E);
  set_mask(0xFE);
  station.run_for(50 * kMillisecond);
  EXPECT_EQ(trace, "T");
  platform::port_out(0x00, 0x20);
  station.run_for(kMillisecond);
  EXPECT_EQ(trace, "TT");  // the request latched meanwhile comes at once
}

}  // namespace
}  // namespace kenbey_test
