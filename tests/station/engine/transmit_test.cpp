// The transmit path: line breaks and the end mark in the foreground, the
// tick's pacing, the idle fill and the CS gate on the virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"

namespace kenbey_test {
namespace {

using namespace kenbey;
using Bytes = std::vector<uint8_t>;

// Fixture for the transmit path. Text goes in through tx_put_char, waits in the TransmitText ring
// and leaves it as ticks run; the tests look at the ring, the port writes and the strip on row 23.
// A test that calls line_enter_transmit without start_line has no tick, so what it puts stays in
// the ring.
class TransmitTest : public EngineTest {
 protected:
  // What waits in TransmitText, oldest first.
  static std::string queued() {
    std::string text;
    // Equal indexes mean an empty ring, so it holds at most kTransmitTextSize - 1 characters; the
    // remainder carries the index from the last cell back to 0.
    for (uint16_t i = TransmitText.get; i != TransmitText.put; i = (i + 1) % kTransmitTextSize)
      text += static_cast<char>(TransmitText.characters[i]);
    return text;
  }
  static void put_text(const std::string& text) {
    for (char c : text) tx_put_char(static_cast<uint8_t>(c));
  }
  // Transmit direction with the tick running and the idle count at 0.
  void start_transmitting() {
    start_line();
    line_enter_transmit();
    IdleCount = 0;
    station.clear_writes();
  }
  size_t codes_written() const { return station.writes_to(0x30).size(); }
  uint8_t strip_end() const { return static_cast<uint8_t>(cell(23, 79) & 0xFF); }
};

// ---- the foreground: line breaks and the end mark (no tick) ---------------

struct BreakCase {
  const char* name;
  std::string typed;
  // What the ring must hold: the typed text with a space turned into CR or a CR put in, and each
  // end mark three times.
  std::string queued;
  int16_t column_after;
};

class LineBreakTest : public TransmitTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(LineBreakTest, QueuesWithTheBreaks) {
  line_enter_transmit();   // no tick: the characters stay queued
  put_text(GetParam().typed);
  EXPECT_EQ(queued(), GetParam().queued);
  EXPECT_EQ(LineColumn, GetParam().column_after);
}

const std::string A68(68, 'A'), A69(69, 'A'), A79(79, 'A');

// A space at column 70 or 79 is replaced by the break, while a letter there stays; at column 80 a
// letter or an end mark gets a CR put before it. With 68 letters, an end mark and a space, the
// mark is column 69 although three are queued, so the space is column 70, becomes CR and leaves
// the count at 0.
INSTANTIATE_TEST_SUITE_P(
    Transmit, LineBreakTest,
    ::testing::Values(
        BreakCase{"SpaceAtSixtyNineStays", A68 + " B", A68 + " B", 70},
        BreakCase{"SpaceAtSeventyEndsTheLine", A69 + " ", A69 + "\r", 0},
        BreakCase{"CountStartsAgainAfterTheBreak", A69 + " " + A68 + " B", A69 + "\r" + A68 + " B", 70},
        BreakCase{"SpaceAtSeventyNineEndsTheLine", A79.substr(0, 78) + " ", A79.substr(0, 78) + "\r", 0},
        BreakCase{"LetterAtSeventyStays", A69 + "B", A69 + "B", 70},
        BreakCase{"SeventyNineLettersOnOneLine", A79, A79, 79},
        BreakCase{"EightiethLetterStartsTheNextLine", A79 + "B", A79 + "\rB", 1},
        BreakCase{"CarriageReturnResetsTheCount", "ABC\r" + A69 + " ", "ABC\r" + A69 + "\r", 0},
        BreakCase{"EndMarkTripledCountsOnce", A68 + "\\ ", A68 + "\\\\\\\r", 0},
        BreakCase{"EndMarkAfterTheLimit", A79 + "\\", A79 + "\r\\\\\\", 1}),
    [](const ::testing::TestParamInfo<BreakCase>& info) { return std::string(info.param.name); });

TEST_F(TransmitTest, QueuedTextShowsInTheWindowAtOnce) {
  line_enter_transmit();
  put_text("CQ\\");
  EXPECT_EQ(station.text_at(1, 0, 6), "CQ\\\\\\#");
}

TEST_F(TransmitTest, EnteringTransmitSwitchesThePortAndEmptiesTheQueues) {
  start_line();
  line_enter_transmit();
  EXPECT_EQ(station.writes_to(0x32).back(), 0x31);
  EXPECT_EQ(LineDirection, 0xFF);
  EXPECT_EQ(ShiftState, FIGS);
  EXPECT_EQ(shift_indicator(), 'F');
  EXPECT_EQ(station.text_at(23, 1, 15), "[TXDATA]       ");
  EXPECT_EQ(tx_backlog(), 0);
  EXPECT_TRUE(station.line.controls.rts);
  EXPECT_FALSE(station.line.controls.dtr);

  // Entered again while text waits: the text is abandoned, the window keeps it.
  station.line.cs_on = false;
  // With CS off no tick takes the three letters, so it is the second line_enter_transmit that
  // empties the ring and sets the column back from 3 to 0.
  put_text("ABC");
  EXPECT_NE(tx_backlog(), 0);
  line_enter_transmit();
  EXPECT_EQ(tx_backlog(), 0);
  EXPECT_EQ(LineColumn, 0);
  EXPECT_EQ(station.text_at(1, 0, 3), "ABC");
}

TEST_F(TransmitTest, BacklogFollowsTheTick) {
  start_transmitting();
  EXPECT_EQ(tx_backlog(), 0);
  tx_put_char('E');
  EXPECT_NE(tx_backlog(), 0);
  // The tick moves E out of TransmitText, but its codes are not written yet: a backlog of 0 does
  // not mean that the line is quiet.
  one_tick();
  EXPECT_EQ(tx_backlog(), 0);
}

// ---- the tick: one code or one character per ready tick ------------------

TEST_F(TransmitTest, EachCharacterCostsATickToTakeAndATickPerCode) {
  start_transmitting();
  // Entering transmit leaves FIGS, which would put an LTRS code ahead of R and upset the counts
  // below.
  ShiftState = LTRS;
  put_text("RY");
  // Ticks 1 and 3 take R and Y from the ring and show them; ticks 2 and 4 write 0Ah and 15h. A
  // character is thus on the strip one tick before its code goes out.
  const size_t written_after[] = {0, 1, 1, 2};
  const char strip_after[] = {'R', 'R', 'Y', 'Y'};
  for (int tick = 0; tick < 4; ++tick) {
    one_tick();
    EXPECT_EQ(codes_written(), written_after[tick]) << "tick " << tick + 1;
    EXPECT_EQ(strip_end(), strip_after[tick]) << "tick " << tick + 1;
  }
  EXPECT_EQ(station.writes_to(0x30), (Bytes{0x0A, 0x15}));
}

TEST_F(TransmitTest, CarriageReturnGoesOutAsThreeCodesBackToBack) {
  start_transmitting();
  tx_put_char('\r');
  ASSERT_TRUE(station.run_until([&] { return station.line.sent.size() == 3; }, kSecond));
  // CR, LTRS and LF in the five-bit teleprinter code, all from one queued CR.
  EXPECT_EQ(station.line.sent_codes(), (Bytes{0x08, 0x1F, 0x02}));
  // The 8251A holds the step back while it shifts: one character time apart.
  int64_t character = station.machine.usart.character_ns();
  for (int i = 1; i < 3; ++i) {
    int64_t gap = station.line.sent[i].first - station.line.sent[i - 1].first;
    EXPECT_GE(gap, character);
    EXPECT_LT(gap, character + 10 * kMillisecond);
  }
}

TEST_F(TransmitTest, IdleFillOnTicksFortyNineAndFifty) {
  start_transmitting();
  for (int round = 0; round < 2; ++round) {
    ShiftState = FIGS;
    shift_cell_show(FIGS);
    for (int tick = 1; tick <= 48; ++tick) {
      one_tick();
      // The tick that sent the fill in the first round was not counted as idle, so tick 1 of the
      // second round gives 1 again.
      ASSERT_EQ(IdleCount, tick);
    }
    EXPECT_EQ(codes_written(), static_cast<size_t>(round));
    one_tick();   // 49: the fill is queued and shown
    EXPECT_EQ(codes_written(), static_cast<size_t>(round));
    EXPECT_EQ(strip_end(), 0xA5);
    EXPECT_EQ(ShiftState, LTRS);
    EXPECT_EQ(shift_indicator(), 'L');
    EXPECT_EQ(IdleCount, 0);
    one_tick();   // 50: sent
    EXPECT_EQ(codes_written(), static_cast<size_t>(round + 1));
    EXPECT_EQ(station.writes_to(0x30).back(), LTRS);
  }
}

TEST_F(TransmitTest, NothingGoesOutWhileCsIsOff) {
  start_transmitting();
  station.line.cs_on = false;
  tx_put_char('A');
  ticks(300);
  EXPECT_EQ(codes_written(), 0u);
  // 300 ticks would be enough for six idle fills, but with CS off the tick neither counts towards
  // one nor takes the waiting A.
  EXPECT_EQ(IdleCount, 0);
  EXPECT_NE(tx_backlog(), 0);
  station.line.cs_on = true;
  ASSERT_TRUE(station.run_until([&] { return station.line.sent.size() == 2; }, kSecond));
  // The FIGS state from entering transmit is still in force, so 1Fh goes out ahead of the code of
  // A.
  EXPECT_EQ(station.line.sent_codes(), (Bytes{0x1F, 0x03}));
}

TEST_F(TransmitTest, CharacterWithoutCodeIsTakenLoggedAndShownButNotSent) {
  start_transmitting();
  capture_start(3);   // a handle: the capture keeps what it is given
  put_text("#");
  one_tick();
  EXPECT_EQ(strip_end(), '#');
  ASSERT_EQ(TrafficCapture.pending, 1);
  EXPECT_EQ(TrafficCapture.buffer[0], '#');
  one_tick();   // the queue's 00h: dropped
  EXPECT_EQ(codes_written(), 0u);
  EXPECT_EQ(CodeQueue.put, CodeQueue.get);
}

TEST_F(TransmitTest, EndMarkIsLoggedThreeTimesAndSendsOneShift) {
  start_transmitting();
  capture_start(3);
  put_text("\\");
  ticks(7);
  // Three marks are taken from the ring, yet they cost one LTRS between them, which ends the FIGS
  // state set on entry, and no code of their own.
  EXPECT_EQ(station.writes_to(0x30), (Bytes{LTRS}));
  EXPECT_EQ(station.text_at(23, 77, 3), "\\\\\\");
  EXPECT_EQ(std::string(TrafficCapture.buffer, TrafficCapture.buffer + TrafficCapture.pending), "\\\\\\");
}

// ---- a full TransmitText ---------------------------------------------------

// The keys that wait in the station's own store after a wait for room.
std::string keys_kept() {
  std::string kept;
  while (kenbey::KeyAhead.count > 0) kept += static_cast<char>(kenbey::key_read());
  return kept;
}

// With the ring full, tx_put_char waits for room and looks through the waiting keys. The first !
// abandons the text and takes the keys before it along; later keys stay. "ab!cd!e" loses a, b and
// the first !, and leaves "cd!e", where the second ! is an ordinary waiting key.
TEST_F(TransmitTest, AbandonKeyIsSeenWhereverItStandsAmongTheWaitingKeys) {
  struct Case {
    const char* name;
    std::string keys;
    bool abandoned;
    std::string kept;   // for the reads after the wait, in order
  } cases[] = {
      {"no ! : every key waits for its turn", "x\x1b", false, "x\x1b"},
      {"! alone", "!", true, ""},
      {"behind ESC, which does nothing in transmit mode", "\x1b!", true, ""},
      {"behind a typed letter", "a!", true, ""},
      {"behind a function key's text", "QA1AAA !", true, ""},
      {"the keys after it stay, a second ! among them", "ab!cd!e", true, "cd!e"},
  };
  start_transmitting();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    station.line.cs_on = false;   // nothing is taken until the test says so
    while (tx_backlog() < kTransmitTextSize - 1) tx_put_char('E');
    station.type(c.keys);
    // Room can come again from here on; without it the case that has no ! would wait for good.
    station.line.cs_on = true;
    tx_put_char('T');
    EXPECT_EQ(tx_abandoned(), c.abandoned ? 1 : 0);
    if (c.abandoned) {
      EXPECT_EQ(tx_backlog(), 0);
    } else {
      EXPECT_EQ(queued().back(), 'T');
    }
    EXPECT_EQ(keys_kept(), c.kept);
    EXPECT_EQ(platform::dos_keyboard_status(), 0) << "every waiting key was taken";
    // Empties the ring, so that the next case fills it from the start.
    line_enter_transmit();
  }
}

TEST_F(TransmitTest, ExclamationTypedBehindAKeyDuringTheWaitAbandonsAFullText) {
  start_transmitting();
  station.line.cs_on = false;
  while (tx_backlog() < kTransmitTextSize - 1) tx_put_char('E');
  int64_t typed_at = station.now() + 2 * kSecond;
  station.type_at(typed_at - kSecond, "x");
  station.type_at(typed_at, "!");
  // CS stays off, so no room can come and the ! has to end the wait. The clock must therefore have
  // reached the time of that key before the call returns.
  tx_put_char('T');
  EXPECT_GE(station.now(), typed_at);
  EXPECT_EQ(tx_backlog(), 0);
  EXPECT_EQ(tx_abandoned(), 1);
  EXPECT_EQ(tx_abandoned(), 0) << "read once";
  EXPECT_EQ(keys_kept(), "") << "the x went with the text";
}

// Letters, figures, spaces, the end mark and line ends: more than the ring
// holds, sent as the text sender does it.
std::string long_text() {
  const char* words[] = {"CQ", "DE", "QA1AAA", "599", "RST", "73/88", "TNX", "QSO", "(OK)", "1993-04-05"};
  std::string text;
  for (int line = 0; text.size() < 10000; ++line) {
    std::string row;
    // A row stops growing at 55 characters and the longest word with its space has 11, so a row is
    // at most 65 long, 66 with an end mark. That is short of column 70, so tx_put_char adds no
    // breaks and the text can be compared as typed.
    for (int w = line; row.size() < 55; ++w) row += std::string(words[w % 10]) + " ";
    text += row + (line % 37 == 0 ? "\\" : "") + "\r";
  }
  return text;
}

// What a teleprinter prints from the codes on the line.
std::string print_codes(const std::vector<uint8_t>& codes) {
  std::string text;
  bool figures = false;
  for (uint8_t k : codes) {
    // A shift code prints nothing and picks the table for the codes after it; a code whose table
    // entry is 0 prints nothing either.
    if (k == FIGS) figures = true;
    else if (k == LTRS) figures = false;
    else if (uint8_t c = figures ? FiguresTable[k] : LettersTable[k]) text += static_cast<char>(c);
  }
  return text;
}

TEST_F(TransmitTest, AFullTextReachesTheLineAndTheLogWhole) {
  station.clock.limit_ns = 4 * 3600 * kSecond;
  platform::File* log = platform::file_open("traffic.log", "a");
  ASSERT_NE(log, nullptr);
  capture_start(static_cast<uint8_t>(platform::file_handle(log)));
  start_transmitting();

  std::string text = long_text();
  ASSERT_GT(text.size(), static_cast<size_t>(kTransmitTextSize));
  for (char c : text) {
    tx_put_char(static_cast<uint8_t>(c));
    // The capture drops new bytes once it holds 1024, so the loop has to write it out as it fills.
    capture_flush_if_due();
  }
  EXPECT_EQ(tx_abandoned(), 0);
  while (tx_backlog() != 0) capture_wait_step();
  // The last character's codes leave the queue and the 8251A.
  ASSERT_TRUE(station.run_until(
      [&] { return CodeQueue.put == CodeQueue.get && station.machine.usart.tx_empty(); }, 10 * kSecond));
  // A rest of fewer than 256 bytes is not yet due for a flush, so it is written here, before the
  // file is closed.
  capture_flush();
  platform::file_close(log);

  std::string expected_log, expected_print;
  for (char c : text) {
    // An end mark is three characters in the log and none on paper; a CR is CR LF in the log and
    // one CR in print.
    int copies = c == '\\' ? 3 : 1;
    for (int i = 0; i < copies; ++i) {
      expected_log += c == '\r' ? std::string("\r\n") : std::string(1, c);
      if (c != '\\') expected_print += c;
    }
  }
  std::string logged = station.read_file("traffic.log");
  EXPECT_EQ(logged.size(), expected_log.size());
  EXPECT_TRUE(logged == expected_log) << "the log differs from the text sent";
  std::string printed = print_codes(station.line.sent_codes());
  EXPECT_EQ(printed.size(), expected_print.size());
  EXPECT_TRUE(printed == expected_print) << "the line differs from the text sent";
}

}  // namespace
}  // namespace kenbey_test
