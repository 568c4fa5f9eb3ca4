// Transmit mode's key table, the stored texts, the date and time, the text
// file sender and the drain after the end mark.
#include <algorithm>
#include <regex>

#include "control_fixture.h"

namespace kenbey_test {
namespace {

// SetUp leaves the station already transmitting, so a test can type keys at once. transmit_mode
// runs until an end mark, a backslash typed or carried by a stored text, ends the transmission;
// another one needs start_transmission again.
class TransmitModeTest : public CycleTest {
 protected:
  void SetUp() override {
    CycleTest::SetUp();
    start_transmission();
  }
  // Runs transmit mode with the keys typed beforehand, and lets the line
  // send what is left in the port.
  void transmit(const std::string& keys) {
    station.type(keys);
    kenbey::transmit_mode();
    let_line_finish();
  }
};

// A script closes with a backslash, without which transmit_mode would go on waiting for keys. The
// Ctrl-I case alone has none: its stored text brings the end mark, so the call returning at all is
// part of the check.
TEST_F(TransmitModeTest, KeyTable) {
  struct Case {
    const char* name;
    std::string keys;
    std::string sent;
  } cases[] = {
      {"typed letters go out in capitals", "cq de q0qqq\\", "CQ DE Q0QQQ"},
      {"carriage return and other control codes go to the line", "a\rb\x03\\", "A\rB"},
      {"Ctrl-A sends the CQ text", "\x01\\", kFixtureCq},
      {"Ctrl-E sends DE and the call", "\x05\\", "DE Q0QQQ "},
      {"Ctrl-G sends the pangram with a return for its line feed", "\x07\\",
       "A QUICK BROWN FOX JUMPED OVER THE LASY DOGS BACK\r"},
      {"Ctrl-H sends QRZ", "\x08\\", "QRZ? QRZ? QRZ?  DE Q0QQQ"},
      {"Ctrl-I ends the transmission with its own end mark", "\x09",
       "YOU ARE 59925 59925 59925 HOW CPY ? BK BK\r"},
      {"empty slots send nothing", "\x0a\x0b\x0c\x0f\x11\x12\x15\x16\x17\x18\x19x\\", "X"},
      {"ignored keys", "\x02\x0e\x10\x13\x1a\x1bk\\", "K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    station.line.sent.clear();
    transmit(c.keys);
    EXPECT_EQ(sent_text(), c.sent);
    EXPECT_EQ(kenbey::tx_backlog(), 0);
    start_transmission();
  }
}

// One typed backslash appears as three in the window and the log; the escaped literal is AB and
// three backslashes. Searching the log from the banner's position proves the order as well as the
// presence.
TEST_F(TransmitModeTest, EndMarkIsShownTripledAndLoggedAfterTheTransmitBanner) {
  transmit("ab\\");
  EXPECT_NE(window_text().find("AB\\\\\\"), std::string::npos) << window_text();
  std::string log = log_text();
  size_t banner = log.find("*--- TX MODE ---");
  ASSERT_NE(banner, std::string::npos);
  EXPECT_NE(log.find("AB\\\\\\", banner), std::string::npos);
}

// Memory 0 shows both \r and \n going out as a return. Memory 5 stops at its backslash, so the
// script |5 needs no end mark of its own. In |qz the menu takes the q as its answer, and z is the
// first key back in transmit mode.
TEST_F(TransmitModeTest, MemoriesThroughTheMenu) {
  std::strcpy(kenbey::memory_text(0), "hi\rthere\n");
  std::strcpy(kenbey::memory_text(5), "NAME OP\\NOT SENT");
  struct Case {
    const char* name;
    std::string keys;
    std::string sent;
  } cases[] = {
      {"memory 0 as typed in receive mode", "|0\\", "HI\rTHERE\r"},
      {"an empty memory sends nothing", "|3z\\", "Z"},
      {"a key that is no digit sends nothing", "|qz\\", "Z"},
      {"an end mark in a memory ends the transmission", "|5", "NAME OP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    station.line.sent.clear();
    transmit(c.keys);
    EXPECT_EQ(sent_text(), c.sent);
    start_transmission();
  }
}

TEST_F(TransmitModeTest, DateAndTimeFromTheClock) {
  station.clock.set_epoch(pc98::VirtualClock::local_epoch(1993, 4, 5, 14, 3, 27));
  station.run_for(200 * kMillisecond);   // the clock cell follows the calendar
  // No space is typed; both spaces in the pattern come with the date and the time. The last digit
  // is left open because seconds may pass before Ctrl-T is handled: 27 to 29 match, 30 would not.
  transmit("\x04\x14\\");
  std::string sent = sent_text();
  EXPECT_TRUE(std::regex_match(sent, std::regex(R"(1993-04-05 14:03:2\d )"))) << sent;
}

TEST_F(TransmitModeTest, AbandonKeyDropsTheQueueAndDrawsASeparator) {
  station.type("ryryryryryryryryryryryryryryry");
  // The abandon key comes while much of the queue is unsent, so fewer than 12 characters may reach
  // the line. The k behind it proves that the mode carries on afterwards.
  station.type_at(station.now() + 1 * kSecond, "!k\\");
  kenbey::transmit_mode();
  let_line_finish();
  std::string sent = sent_text();
  EXPECT_LT(sent.size(), 12u) << sent;
  EXPECT_EQ(sent.back(), 'K');
  // The dropped text stays visible, the separator follows it.
  std::string window = window_text();
  size_t dropped = window.find("RYRYRYRYRYRYRYRYRYRYRYRYRYRYRY");
  size_t separator = window.find(std::string(80, '-'), dropped);
  EXPECT_NE(dropped, std::string::npos);
  EXPECT_NE(separator, std::string::npos);
  EXPECT_LT(separator, window.find("K\\\\\\"));
}

// The late keys include Ctrl-A, the abandon key and the menu key, whose effects would show if they
// were acted on. The machine's buffer and the script must both end empty, so nothing is left for
// the mode that follows.
TEST_F(TransmitModeTest, KeysDuringTheDrainAreDropped) {
  station.type("abc\\");
  station.type_at(station.now() + 300 * kMillisecond, "xyz\x01!|");
  kenbey::transmit_mode();
  let_line_finish();
  EXPECT_EQ(sent_text(), "ABC");
  EXPECT_EQ(station.machine.keyboard.size(), 0u);
  EXPECT_EQ(station.keys.pending(), 0u);
  EXPECT_EQ(window_text().find("XYZ"), std::string::npos);
}

TEST_F(TransmitModeTest, TextFileSenderTurnsTabsAndLineEnds) {
  station.write_file("note.txt", "\tab\r\ncd\x1a\r\nef\ngh\n\n");
  station.type("\x06");
  station.type_at(station.now() + 100 * kMillisecond, "note.txt\r\\");
  kenbey::transmit_mode();
  let_line_finish();
  // CR LF and a lone LF each give one return; Ctrl-Z is skipped.
  EXPECT_EQ(sent_text(), "    AB\rCD\rEF\rGH\r\r");
  // The prompt gave way to the ruler again.
  EXPECT_TRUE(screen.saw("INPUT FILE NAME :"));
  // The ruler has its digits at the tens: index 9 holds 1 and index 79 holds 8. The 1 shows that
  // the prompt has been overwritten.
  EXPECT_EQ(station.row_codes(22)[9], '1');
  EXPECT_EQ(station.text_at(22, 0, 17).find("INPUT"), std::string::npos);
}

TEST_F(TransmitModeTest, TextFilePromptsRulerShowsItsDigitUntilTheNextShift) {
  transmit("599 \x06nothere.txt\r\\");
  EXPECT_EQ(sent_text(), "599 ");
  // The ruler printed after the prompt brings its digit 8 back to the
  // indicator's cell; the line engine's next shift (the idle fill at the
  // latest) replaces it.
  std::vector<std::string> shown = screen.field_history(22, 79, 1);
  // The ruler's 8 may already head the history, so leading ones are skipped. The wanted order is a
  // shift letter, the 8 again, then something else, for instance F, 8, L.
  auto first_case = std::find_if(shown.begin(), shown.end(), [](const std::string& s) { return s != "8"; });
  ASSERT_NE(first_case, shown.end());
  auto digit_again = std::find(first_case, shown.end(), "8");
  ASSERT_NE(digit_again, shown.end()) << ::testing::PrintToString(shown);
  EXPECT_NE(std::find_if(digit_again, shown.end(), [](const std::string& s) { return s != "8"; }),
            shown.end())
      << ::testing::PrintToString(shown);
}

TEST_F(TransmitModeTest, TextFileNameFoundWhateverItsCase) {
  station.write_file("Notes.TXT", "found\n");
  transmit("\x06notes.txt\r\\");
  EXPECT_EQ(sent_text(), "FOUND\r");
}

TEST_F(TransmitModeTest, TextFileNameIsCutAtTwentyOneCharacters) {
  std::string name21 = "abcdefghijklmnopq.txt";   // 21 characters
  ASSERT_EQ(name21.size(), 21u);
  station.write_file(name21, "cut\n");
  // 24 characters are typed; xyz falls off the end and the remaining 21 name the file. Under the
  // full name nothing would be found and nothing sent.
  transmit("\x06" + name21 + "xyz\r\\");
  EXPECT_EQ(sent_text(), "CUT\r");
}

TEST_F(TransmitModeTest, MissingTextFileSendsNothingAndModeGoesOn) {
  transmit("\x06nothere.txt\rok\\");
  EXPECT_EQ(sent_text(), "OK");
  EXPECT_EQ(station.row_codes(22)[9], '1');
}

// Lines short of the automatic break, numbered so that order shows.
std::string long_file_text(int characters, std::string* expected_sent) {
  std::string file;
  expected_sent->clear();
  // A line is 41 characters, so 43 in the file with CR LF and 42 in the expected text. For 20000,
  // 465 lines give 19995 and one more is added: 466 lines, 20038 characters in the file and 19572
  // expected.
  for (int line = 0; static_cast<int>(file.size()) < characters; ++line) {
    char text[64];
    std::snprintf(text, sizeof text, "LINE %05d THE QUICK BROWN FOX 0123456789", line);
    file += text;
    file += "\r\n";
    *expected_sent += text;
    *expected_sent += '\r';
  }
  return file;
}

TEST_F(TransmitModeTest, FileLargerThanTheQueueReachesTheLineAndTheLogWhole) {
  station.clock.limit_ns = 3 * 3600 * kSecond;
  std::string expected;
  station.write_file("big.txt", long_file_text(20000, &expected));
  // Guards the premise: a text that fitted the queue would not make the sender wait for room.
  ASSERT_GT(expected.size(), static_cast<size_t>(kenbey::kTransmitTextSize));
  transmit("\x06" "big.txt\r\\");
  EXPECT_EQ(sent_text(), expected);
  // Every character in the log, in order, returns as CR LF.
  std::string logged = std::regex_replace(expected, std::regex("\r"), "\r\n") + "\\\\\\";
  std::string log = log_text();
  EXPECT_NE(log.find(logged), std::string::npos);
}

TEST_F(TransmitModeTest, AbandonKeyBehindOtherKeysWhileTheQueueIsFullDropsTheRestOfTheFile) {
  struct Case {
    const char* what;
    std::string keys;   // typed a minute into the file
    std::string after;  // sent after the abandoned file
  } cases[] = {
      {"behind ESC", "\x1b!end\\", "END"},
      {"behind typed letters, which go with the file", "ab!cd\\", "CD"},
      {"behind a function key's text", "QA1AAA !de\\", "DE"},
  };
  std::string expected;
  station.write_file("big.txt", long_file_text(20000, &expected));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    station.line.sent.clear();
    start_transmission();
    station.type("\x06" "big.txt\r");
    station.type_at(station.now() + 60 * kSecond, c.keys);
    kenbey::transmit_mode();
    let_line_finish();
    std::string sent = sent_text();
    EXPECT_LT(sent.size(), 1000u);
    EXPECT_EQ(sent.substr(0, 40), expected.substr(0, 40));
    EXPECT_EQ(sent.substr(sent.size() - c.after.size()), c.after);
    EXPECT_EQ(sent.find("AB"), std::string::npos);
    EXPECT_EQ(sent.find("QA1AAA"), std::string::npos);
  }
}

// Here ! arrives alone and the next keys come ten seconds later, so the mode has to be reading
// keys again by itself after the drop.
TEST_F(TransmitModeTest, AbandonKeyWhileTheQueueIsFullDropsTheRestOfTheFile) {
  std::string expected;
  station.write_file("big.txt", long_file_text(20000, &expected));
  station.type("\x06" "big.txt\r");
  station.type_at(station.now() + 60 * kSecond, "!");
  station.type_at(station.now() + 70 * kSecond, "end\\");
  kenbey::transmit_mode();
  let_line_finish();
  std::string sent = sent_text();
  EXPECT_LT(sent.size(), 1000u);
  EXPECT_EQ(sent.substr(0, 40), expected.substr(0, 40));
  EXPECT_EQ(sent.substr(sent.size() - 3), "END");
}

}  // namespace
}  // namespace kenbey_test
