// Receive mode's keys, message-0 entry and the switch to transmit.
#include "control_fixture.h"

namespace kenbey_test {
namespace {

constexpr uint8_t kCodeQ = 0x17;   // Q in letters, 1 in figures

std::string memory0() { return kenbey::memory_text(0); }

using ReceiveModeTest = CycleTest;

TEST_F(ReceiveModeTest, FiguresAndLettersKeysChangeHowFollowingCodesRead) {
  // The keys and codes are all scheduled before the call, because receive_mode() does not return
  // until ESC arrives at three seconds. Each shift key comes 200 ms ahead of its code and 400 ms
  // or more after the previous one, so the same code 17h reads as 1, Q, 1, Q in turn.
  int64_t t = station.now();
  station.type_at(t + 100 * kMillisecond, "f");
  station.line.inject_at(t + 300 * kMillisecond, kCodeQ);
  station.type_at(t + 700 * kMillisecond, "L");
  station.line.inject_at(t + 900 * kMillisecond, kCodeQ);
  station.type_at(t + 1500 * kMillisecond, "F");
  station.line.inject_at(t + 1700 * kMillisecond, kCodeQ);
  station.type_at(t + 2100 * kMillisecond, "l");
  station.line.inject_at(t + 2300 * kMillisecond, kCodeQ);
  station.type_at(t + 3 * kSecond, "\x1b");
  EXPECT_EQ(kenbey::receive_mode(), 1);
  EXPECT_EQ(station.text_at(1, 0, 4), "1Q1Q");
  EXPECT_EQ(kenbey::LineDirection, 0);
}

TEST_F(ReceiveModeTest, EscapeFlushesTheCaptureSoReceivedTextIsInTheLog) {
  station.line.inject_codes(codes_of("CQ DE QA1AAA\r"));
  // ESC waits five seconds so that the whole text has come in at the line's pace before the mode
  // ends.
  station.type_at(station.now() + 5 * kSecond, "\x1b");
  EXPECT_EQ(kenbey::receive_mode(), 1);
  // Read the file as it stands: no flush of the test's own.
  std::string log = station.read_file("test.log");
  size_t banner = log.find("*--- RX MODE ---");
  ASSERT_NE(banner, std::string::npos);
  // The search starts at the banner, so the text must follow it; the carriage return is logged
  // with a line feed added.
  EXPECT_NE(log.find("CQ DE QA1AAA\r\n", banner), std::string::npos) << log;
}

TEST_F(ReceiveModeTest, CaretSwitchesToTransmitAfterHalfASecondAndASeparator) {
  station.type("^");
  int64_t start = station.now();
  EXPECT_EQ(kenbey::receive_mode(), 0);
  // The bound sits one 10 ms tick below the half second.
  EXPECT_GE(station.now() - start, 490 * kMillisecond);
  EXPECT_NE(kenbey::LineDirection, 0);
  EXPECT_TRUE(station.line.controls.rts);
  EXPECT_NE(window_text().find(std::string(80, '-')), std::string::npos);
}

TEST_F(ReceiveModeTest, FunctionKeyTextActsAsTypedKeys) {
  kenbey::function_key_put(2, "^");
  kenbey::function_keys_set();
  station.keys.function_key(2);
  EXPECT_EQ(kenbey::receive_mode(), 0);
}

TEST_F(ReceiveModeTest, SerialNumberKeysStepF10) {
  // Three steps up and one down give 3 - 1 = 2, which F10 holds as three digits and a blank.
  station.type("\x15\x15\x15\x04\x1b");   // up three times, down once
  EXPECT_EQ(kenbey::receive_mode(), 1);
  EXPECT_EQ(kenbey::SerialNumber, 2);
  EXPECT_STREQ(kenbey::function_key_text(10), "002 ");
}

TEST_F(ReceiveModeTest, Message0EntryStoresKeysUnchangedButCapitalised) {
  // The old text is longer than the six characters entered, so any remainder left behind them
  // would show in the comparison.
  std::strcpy(kenbey::memory_text(0), "AN OLD AND LONGER TEXT");
  station.type("\x05" "abc\rde");
  // Here ^ only closes the entry; the return value 1 comes from the ESC after it.
  station.type_at(station.now() + 1 * kSecond, "^\x1b");
  EXPECT_EQ(kenbey::receive_mode(), 1);
  EXPECT_EQ(memory0(), "ABC\rDE");
  // The strip showed the keys as they were typed; the label says saved.
  EXPECT_TRUE(screen.saw("ABC~DE"));
  EXPECT_TRUE(screen.saw(" [MES-0]         "));
  EXPECT_EQ(station.text_at(23, 0, 17), " [MES-0 is SAVED]");
}

TEST_F(ReceiveModeTest, Message0EntryEndedAtOnceKeepsTheOldText) {
  std::strcpy(kenbey::memory_text(0), "KEPT");
  station.type("\x05^\x1b");
  EXPECT_EQ(kenbey::receive_mode(), 1);
  EXPECT_EQ(memory0(), "KEPT");
  EXPECT_EQ(station.text_at(23, 0, 17), " [MES-0 is SAVED]");
}

TEST_F(ReceiveModeTest, Message0EntryEndsByItselfAtTheThousandthKey) {
  // The ^ after the 1000 keys is a receive-mode key again.
  station.type("\x05" + std::string(1000, 'x') + "^");
  // A result of 0 shows that the entry had already closed: otherwise ^ would have ended the entry
  // instead of switching to transmit.
  EXPECT_EQ(kenbey::receive_mode(), 0);
  EXPECT_EQ(memory0(), std::string(1000, 'X'));
  EXPECT_NE(kenbey::LineDirection, 0);
}

TEST_F(ReceiveModeTest, OtherKeysAreDropped) {
  station.type("zq!\x07\x1b");
  EXPECT_EQ(kenbey::receive_mode(), 1);
  EXPECT_TRUE(station.line.sent_codes().empty());
  // An empty keyboard queue shows that the keys were taken and discarded, not left waiting for the
  // next mode.
  EXPECT_EQ(station.machine.keyboard.size(), 0u);
}

}  // namespace
}  // namespace kenbey_test
