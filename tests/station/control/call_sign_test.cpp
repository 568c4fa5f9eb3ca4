// Call-sign capture: the list of candidates from the received text, the
// questions, the typed answer and F1.
#include "control_fixture.h"

namespace kenbey_test {
namespace {

// Reads the list from entry 1 and stops at the first empty one, or after ten. An empty candidate
// therefore hides everything behind it, which is why the test for that case looks at the entries
// directly. The text must stay alive during the scan, since CallScan points into it.
std::vector<std::string> calls_in(const std::string& received) {
  kenbey::CallScan = received.c_str();
  kenbey::collect_calls();
  std::vector<std::string> calls;
  for (int i = 1; i <= 10 && kenbey::CallList.entry[i][0] != 0; ++i) calls.push_back(kenbey::CallList.entry[i]);
  return calls;
}

TEST(CallList, CandidatesFollowDeMostRecentFirst) {
  using Calls = std::vector<std::string>;
  // The word length decides between two outcomes: 14 letters make a candidate, while 15 stop the
  // scan altogether, so that even the good call after it is not found. Cases expecting no calls
  // follow others that found some, so they also show that each scan starts with an empty list.
  struct Case {
    const char* name;
    std::string received;
    Calls calls;
  } cases[] = {
      {"one call", "CQ CQ DE QA1AAA QA1AAA K K", {"QA1AAA"}},
      {"a call heard again moves to the front, once",
       "DE QA1AAA K DE QB2BBB K DE QA1AAA K", {"QA1AAA", "QB2BBB"}},
      {"the slash stays", "DE QA1AAA/1 K", {"QA1AAA/1"}},
      {"a full stop ends the candidate", "DE QA1AAA. K", {"QA1AAA"}},
      {"a return ends it from the fourth character on", "DE QA1AAA\rK K", {"QA1AAA"}},
      {"the first three characters stay whatever they are", "DE A.B K", {"A.B"}},
      {"a call at the very end, without a blank, gives nothing", "K DE QA1AAA", {}},
      {"a word of 15 letters ends the scan", "DE ABCDEFGHIJKLMNO K DE QA1AAA K", {}},
      {"a word of 14 letters is a candidate", "DE ABCDEFGHIJKLMN K", {"ABCDEFGHIJKLMN"}},
      {"the comparison is exact: de in lower case is no sign-off", "de QA1AAA K", {}},
      {"nothing received", std::string(2001, '*'), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(calls_in(c.received), c.calls) << c.name;
}

TEST(CallList, OnlyTheTenMostRecentOfElevenAreKept) {
  std::string received;
  for (int i = 0; i < 11; ++i) received += "DE QA" + std::to_string(i) + "AAA K ";
  std::vector<std::string> expected;
  // Eleven calls go in, QA0AAA first. The ten kept run from QA10AAA down to QA1AAA, and the oldest
  // has dropped out.
  for (int i = 10; i >= 1; --i) expected.push_back("QA" + std::to_string(i) + "AAA");
  EXPECT_EQ(calls_in(received), expected);
}

TEST(CallList, AnEmptyCandidateStandsInTheListLikeAnyOther) {
  // "DE " and a second blank: the empty candidate is the most recent entry,
  // so it is reached at once.
  calls_in("DE QA1AAA K DE  K");
  EXPECT_EQ(kenbey::CallList.entry[1][0], 0);
  EXPECT_STREQ(kenbey::CallList.entry[2], "QA1AAA");
}

class CallSignCaptureTest : public CycleTest {
 protected:
  // The history as if the text had just been received.
  void received(const std::string& text) {
    // The newest text stands at the end of the history with asterisks for all that is older, and a
    // zero behind it. The text must not be longer than kHistoryLength, or the copy would start
    // before the buffer.
    std::memset(kenbey::ReceiveHistory, '*', kenbey::kHistoryLength);
    std::memcpy(kenbey::ReceiveHistory + kenbey::kHistoryLength - text.size(), text.data(), text.size());
    kenbey::ReceiveHistory[kenbey::kHistoryLength] = 0;
  }
  // The station's own copy of the key's text; console_f1 below reads what the machine was given.
  // The two are separate, so a change that reaches only one of them can be told.
  std::string f1() const { return kenbey::function_key_text(1); }
  // F1 as the console has it now.
  std::string console_f1() const {
    // F1 is the first entry of the table, so reading from its start up to the first zero gives its
    // text.
    return reinterpret_cast<const char*>(station.machine.function_keys.table.data());
  }
  // The ruler's line but its last column, the shift indicator.
  std::string ruler_row() const { return station.row_text(22).substr(0, 79); }
  void SetUp() override {
    CycleTest::SetUp();
    // Taken before any question is asked, as the questions are put on this same row and have to
    // leave it as it was.
    ruler_ = ruler_row();
  }
  std::string ruler_;
};

TEST_F(CallSignCaptureTest, EnterAcceptsTheCandidateAndPutsItOnF1) {
  received("CQ CQ DE QA1AAA QA1AAA K K");
  // Typed a little later on the virtual clock, so that the question is already standing when the
  // key comes.
  station.type_at(station.now() + 100 * kMillisecond, "\r");
  kenbey::call_sign_capture();
  EXPECT_TRUE(screen.saw("IS THIS HIS CALL [ QA1AAA     ] ? "));
  EXPECT_STREQ(kenbey::HisCall, "QA1AAA ");
  EXPECT_EQ(f1(), "QA1AAA ");
  EXPECT_EQ(console_f1(), "QA1AAA ");
  EXPECT_EQ(ruler_row(), ruler_);
}

TEST_F(CallSignCaptureTest, TheRulerComesBackWholeAndItsDigitStandsUntilTheNextShift) {
  kenbey::line_enter_receive();   // letters: L in column 79
  received("CQ DE QA1AAA K");
  ASSERT_EQ(station.row_codes(22)[79], 'L');
  // A figures shift arrives while the question stands on the ruler's line.
  station.line.inject_at(station.now() + 200 * kMillisecond, 0x1B);
  station.type_at(station.now() + 500 * kMillisecond, "\r");
  kenbey::call_sign_capture();
  EXPECT_EQ(ruler_row(), ruler_);
  EXPECT_EQ(station.row_codes(22)[79], '8');
  // The next shift received shows again.
  station.line.inject(0x1F);
  ASSERT_TRUE(station.run_until([&] { return station.row_codes(22)[79] == 'L'; }, kSecond));
}

TEST_F(CallSignCaptureTest, OtherKeysMoveOnAndAfterTheLastTheCallIsTyped) {
  received("DE QB2BBB K DE QA1AAA K");
  int64_t t = station.now();
  // QA1AAA was received last and is offered first. The x passes over it, the y passes over QB2BBB,
  // and with no candidate left the next keys are taken as the typed call, in lower case as they
  // come.
  station.type_at(t + 100 * kMillisecond, "x");
  station.type_at(t + 200 * kMillisecond, "y");
  station.type_at(t + 300 * kMillisecond, "qc3ccc\r");
  kenbey::call_sign_capture();
  EXPECT_TRUE(screen.saw("IS THIS HIS CALL [ QA1AAA     ] ? "));
  EXPECT_TRUE(screen.saw("IS THIS HIS CALL [ QB2BBB     ] ? "));
  EXPECT_STREQ(kenbey::HisCall, "qc3ccc ");
}

TEST_F(CallSignCaptureTest, SecondCandidateAccepted) {
  received("DE QB2BBB K DE QA1AAA K");
  station.type("x\r");
  kenbey::call_sign_capture();
  EXPECT_STREQ(kenbey::HisCall, "QB2BBB ");
}

TEST_F(CallSignCaptureTest, EscapeAsksForTheCallWhichStaysAsTyped) {
  received("CQ DE QA1AAA K");
  // One ESC goes straight to the typed answer without passing over the candidate first.
  station.type("\x1b" "qb2bbb\r");
  kenbey::call_sign_capture();
  EXPECT_STREQ(kenbey::HisCall, "qb2bbb ");
  EXPECT_EQ(console_f1(), "qb2bbb ");
  EXPECT_EQ(ruler_row(), ruler_);
}

TEST_F(CallSignCaptureTest, EmptyAnswerLeavesF1AsItWas) {
  // A text that the capture itself could not produce here, so finding it afterwards shows that F1
  // was not written. HisCall does change: the empty answer leaves just the added blank.
  kenbey::function_key_put(1, "OLD1OLD ");
  received(std::string());   // right after a transmission: asterisks only
  station.type_at(station.now() + 100 * kMillisecond, "\r");
  kenbey::call_sign_capture();
  EXPECT_TRUE(screen.saw(" INPUT HIS CALL :                 "));
  EXPECT_FALSE(screen.saw("IS THIS HIS CALL"));
  EXPECT_STREQ(kenbey::HisCall, " ");
  EXPECT_EQ(f1(), "OLD1OLD ");
  EXPECT_EQ(ruler_row(), ruler_);
}

TEST_F(CallSignCaptureTest, LongTypedAnswerIsCutSoThatTheBlankFits) {
  received(std::string());
  station.type("ABCDEFGHIJKLMNOPQRSTUVWXY\r");   // 25 characters
  kenbey::call_sign_capture();
  // The room is 20 characters: 19 of the 25 typed and the blank fill it, and the zero stands
  // behind them at index kHisCallRoom. F1 takes fewer, so it shows the first 15 without the blank.
  EXPECT_STREQ(kenbey::HisCall, "ABCDEFGHIJKLMNOPQRS ");   // 19 and the blank
  EXPECT_EQ(f1(), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(kenbey::HisCall[kenbey::kHisCallRoom], 0);
}

TEST_F(CallSignCaptureTest, PassingOverEveryCandidateKeepsHisCallWithinItsRoom) {
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += "DE QA" + std::to_string(i) + "AAA K ";
  // First capture of the run: the twenty asterisks stay twenty.
  received(ten);
  // Ten keys for ten candidates, with none left over for a typed answer: HisCall keeps its old
  // text. As the asterisks already fill the room, no blank is added.
  station.type("xxxxxxxxxx");
  kenbey::call_sign_capture();
  EXPECT_STREQ(kenbey::HisCall, "********************");
  EXPECT_EQ(f1(), "***************");
  // A kept call gains one blank per capture until its room is full.
  std::strcpy(kenbey::HisCall, "QA1AAA            ");   // 18 characters
  // From 18 characters the first capture makes 19 and the second 20; the third finds the room full
  // and must add nothing. F1 gets the first 15, the call and nine blanks.
  for (int capture = 0; capture < 3; ++capture) {
    received(ten);
    station.type("xxxxxxxxxx");
    kenbey::call_sign_capture();
  }
  EXPECT_STREQ(kenbey::HisCall, "QA1AAA              ");   // 20 characters
  EXPECT_EQ(f1(), "QA1AAA         ");
}

TEST_F(CallSignCaptureTest, CtrlAInReceiveModeOffersTheReceivedCall) {
  int64_t at = station.now() + 100 * kMillisecond;
  for (uint8_t code : codes_of("CQ DE QB2BBB K ")) station.line.inject_at(at, code);
  // The six seconds give the line time to deliver the text before Ctrl-A starts the capture. The
  // Return then accepts QB2BBB, and the ESC ends receive mode, which would otherwise not return to
  // the test.
  station.type_at(station.now() + 6 * kSecond, "\x01\r\x1b");
  EXPECT_EQ(kenbey::receive_mode(), 1);
  EXPECT_STREQ(kenbey::HisCall, "QB2BBB ");
  EXPECT_EQ(console_f1(), "QB2BBB ");
}

}  // namespace
}  // namespace kenbey_test
