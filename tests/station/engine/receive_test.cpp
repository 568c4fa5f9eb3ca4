// The receive path: the IR4 handler's status cases, the tick's decoding into
// the history, the log capture and the window.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "engine_fixture.h"

namespace kenbey_test {
namespace {

using namespace kenbey;
using Bytes = std::vector<uint8_t>;

class ReceiveTest : public EngineTest {
 protected:
  // Codes straight into the ring, as receive_handler stores them.
  static void ring_put(const Bytes& codes) {
    // Put is the next free slot and wraps at the ring's size. Unlike the handler, this does not
    // look for a full ring, so callers pass short lists.
    for (uint8_t k : codes) {
      ReceiveRing.codes[ReceiveRing.put] = k;
      ReceiveRing.put = static_cast<uint16_t>((ReceiveRing.put + 1) % kReceiveRingSize);
    }
  }
  std::string captured() const {
    return std::string(TrafficCapture.buffer, TrafficCapture.buffer + TrafficCapture.pending);
  }
};

struct StatusCase {
  const char* name;
  uint8_t injected;
  bool framing_error;
  bool dsr;
  Bytes command_writes;   // to port 32h by the handler
};

class ReceiveHandlerTest : public ReceiveTest, public ::testing::WithParamInterface<StatusCase> {};

// The plain case injects E3h and expects 03h in the ring, as the upper three bits do not belong to
// the code. A framing error or DSR makes the handler write command 16h again but does not cost the
// code; without either, nothing goes to port 32h.
TEST_P(ReceiveHandlerTest, StoresTheCodeAndReArmsOnErrors) {
  const StatusCase& c = GetParam();
  start_line();
  station.line.dsr_on = c.dsr;
  station.clear_writes();
  station.line.inject(c.injected, c.framing_error);
  ASSERT_TRUE(station.run_until([] { return ReceiveRing.put != 0; }, kSecond));
  EXPECT_EQ(ReceiveRing.put, 1);
  EXPECT_EQ(ReceiveRing.codes[0], 0x03);
  EXPECT_EQ(station.writes_to(0x32), c.command_writes);
  // The in-service register is asked first, the end of interrupt follows
  // (the tick's own acknowledgements come in between these).
  Bytes to_pic = station.writes_to(0x00);
  // 0Bh asks the interrupt controller for its in-service register, by which the handler tells
  // whether IR4 is really being served.
  auto ask = std::find(to_pic.begin(), to_pic.end(), 0x0B);
  ASSERT_NE(ask, to_pic.end());
  ASSERT_NE(ask + 1, to_pic.end());
  EXPECT_EQ(*(ask + 1), 0x20);
}

INSTANTIATE_TEST_SUITE_P(Receive, ReceiveHandlerTest,
                         ::testing::Values(StatusCase{"Plain", 0xE3, false, false, {}},
                                           StatusCase{"FramingError", 0x03, true, false, {0x16}},
                                           StatusCase{"Dsr", 0x03, false, true, {0x16}}),
                         [](const ::testing::TestParamInfo<StatusCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ReceiveTest, HandlerWithoutIr4InServiceOnlyAcknowledges) {
  start_line();
  station.machine.pic.imr |= 0x10;   // the code arrives, IR4 is not delivered
  station.line.inject(0x03);
  station.run_for(500 * kMillisecond);
  ASSERT_TRUE(station.machine.usart.rx_ready());
  station.clear_writes();
  // The handler is called by hand, so interrupts are switched off as they would be on a real
  // delivery. A tick in between would also add its own 20h to the writes compared below.
  platform::cpu_disable();
  receive_handler();
  platform::cpu_enable();
  EXPECT_EQ(ReceiveRing.put, 0);
  EXPECT_TRUE(station.machine.usart.rx_ready()) << "the data register was not read";
  EXPECT_EQ(station.writes_to(0x00), (Bytes{0x0B, 0x20}));
}

TEST_F(ReceiveTest, AFullRingDropsTheNewestCode) {
  tick_install();
  baud_clock_set();
  line_open();
  tick_remove();   // nothing takes codes from the ring
  ReceiveRing.get = 5;
  // One slot stays empty: moving put from 4 to 5 would make it equal to get, which means an empty
  // ring. The marker 11h in slot 4 shows that the refused code was not stored there either.
  ReceiveRing.put = 4;   // 511 codes waiting
  ReceiveRing.codes[4] = 0x11;
  station.line.inject(0x03);
  station.run_for(500 * kMillisecond);
  EXPECT_FALSE(station.machine.usart.rx_ready()) << "the handler took the character";
  EXPECT_EQ(ReceiveRing.put, 4);
  EXPECT_EQ(ReceiveRing.codes[4], 0x11);
}

// The shift code uses up a tick of its own without showing a character, so the 1 appears on the
// second tick. The third finds the ring empty and changes nothing; the # marks the writing
// position.
TEST_F(ReceiveTest, OneCodePerTick) {
  start_line();
  ShiftState = LTRS;
  ring_put({0x1B, 0x17});
  one_tick();
  EXPECT_EQ(ShiftState, FIGS);
  EXPECT_EQ(shift_indicator(), 'F');
  EXPECT_EQ(station.row_trimmed(1), "");
  one_tick();
  EXPECT_EQ(station.row_trimmed(1), "1#");
  one_tick();
  EXPECT_EQ(station.row_trimmed(1), "1#");
  EXPECT_EQ(ReceiveRing.get, 2);
}

TEST_F(ReceiveTest, CarriageReturnGoesEverywhereLineFeedNowhere) {
  start_line();
  capture_start(3);
  ring_put({0x03, 0x02, 0x00, 0x08, 0x19});
  ticks(5);
  std::string history = history_text();
  // The history is filled from its end, with * in front while it is not full. Of the five codes,
  // 02h and 00h give no character, which leaves A, return and B. The log capture adds the line
  // feed to the return itself, so its CR LF does not come from the received 02h.
  EXPECT_EQ(history.substr(kHistoryLength - 3), "A\rB");
  EXPECT_EQ(history.substr(0, kHistoryLength - 3), std::string(kHistoryLength - 3, '*'));
  EXPECT_EQ(captured(), "A\r\nB");
  EXPECT_EQ(station.row_trimmed(1), "A");
  EXPECT_EQ(station.row_trimmed(2), "B#");
}

TEST_F(ReceiveTest, HistoryKeepsTheLast2001Characters) {
  start_line();
  auto letter = [](int i) { return static_cast<uint8_t>('A' + i % 26); };
  for (int i = 0; i < kHistoryLength; ++i) history_put(letter(i));
  std::string history = history_text();
  ASSERT_EQ(history.size(), static_cast<size_t>(kHistoryLength));
  EXPECT_EQ(history[0], 'A');
  EXPECT_EQ(history[kHistoryLength - 1], letter(kHistoryLength - 1));
  // One character beyond the length pushes out the oldest: A goes, B becomes the first and the new
  // ! the last. Before that the last was letter 2000, and 2000 % 26 = 24 makes it Y.
  history_put('!');
  history = history_text();
  EXPECT_EQ(history[0], 'B');
  EXPECT_EQ(history[kHistoryLength - 1], '!');
  EXPECT_EQ(history.size(), static_cast<size_t>(kHistoryLength));
}

TEST_F(ReceiveTest, EnteringReceiveStartsAfresh) {
  // Something is left over in each place first: a character queued to send, one in the history and
  // a code waiting in the ring. Entering receive must clear them all.
  start_line();
  line_enter_transmit();
  tx_put_char('X');
  history_put('Q');
  ring_put({0x03});
  station.clear_writes();
  line_enter_receive();
  EXPECT_EQ(std::string(history_text()), std::string(kHistoryLength, '*'));
  EXPECT_EQ(ReceiveRing.put, ReceiveRing.get);
  EXPECT_EQ(ShiftState, LTRS);
  EXPECT_EQ(shift_indicator(), 'L');
  EXPECT_EQ(LineDirection, 0);
  EXPECT_EQ(station.writes_to(0x32), (Bytes{0x16}));
  EXPECT_EQ(station.text_at(23, 1, 15), std::string(15, ' '));
  // Command 16h has the DTR bit, 02h, set and the RTS bit, 20h, clear.
  EXPECT_TRUE(station.line.controls.dtr);
  EXPECT_FALSE(station.line.controls.rts);
}

// Codes on the air through the 8251A, the handler and the tick.
TEST_F(ReceiveTest, TrafficFromTheLineScrollsThroughTheWindowAndTheCapture) {
  // The sequence needs the shift at both ends of the figure: 17h is Q in letters and becomes 1
  // between 1Bh and 1Fh. The capture ends in a single CR LF, made from the return alone, since the
  // line feed after it gives nothing.
  start_line();
  capture_start(3);
  // CQ DE QA1AAA K, carriage return, line feed.
  station.line.inject_codes({0x1F, 0x0E, 0x17, 0x04, 0x09, 0x01, 0x04, 0x17, 0x03, 0x1B, 0x17, 0x1F,
                             0x03, 0x03, 0x03, 0x04, 0x0F, 0x08, 0x02});
  ASSERT_TRUE(station.run_until([&] { return station.line.pending() == 0; }, 10 * kSecond));
  // An empty line does not mean that all is decoded: the last codes may still wait in the ring,
  // and a tick takes one at a time.
  ticks(2);
  EXPECT_EQ(station.row_trimmed(1), "CQ DE QA1AAA K");
  EXPECT_EQ(station.row_trimmed(2), "#");
  EXPECT_EQ(captured(), "CQ DE QA1AAA K\r\n");
  EXPECT_EQ(shift_indicator(), 'L');
}

}  // namespace
}  // namespace kenbey_test
