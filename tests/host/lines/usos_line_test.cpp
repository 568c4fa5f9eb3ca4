// Unshift on space around the station's line: what a USOS sender's text
// reads as on the station's screen with the setting off and on.
#include "host/lines/usos_line.h"

#include "station/control/control_fixture.h"

namespace kenbey_test {
namespace {

// Codes as a sender that counts on unshift on space places them: a shift
// only where its own case differs, and letters assumed after every space.
std::vector<uint8_t> usos_sender_codes(const std::string& text) {
  std::vector<uint8_t> codes;
  bool figures = false;
  for (unsigned char c : text) {
    if (c == ' ') {
      codes.push_back(modem::kSpace);
      figures = false;
      continue;
    }
    for (int code = 0; code < 32; ++code) {
      bool in_letters = modem::kLettersTable[code] == c;
      bool in_figures = modem::kFiguresTable[code] == c;
      if (!in_letters && !in_figures) continue;
      if (in_letters && figures) codes.push_back(modem::kLetters);
      if (!in_letters && !figures) codes.push_back(modem::kFigures);
      figures = !in_letters;
      codes.push_back(static_cast<uint8_t>(code));
      break;
    }
  }
  return codes;
}

const std::string kContestText = "599 TU 73 DE QA1AAA 5NN 14 ZONE K";

struct UsosCase {
  bool usos;
  std::string shown;
};

class UsosLineTest : public CycleTest, public ::testing::WithParamInterface<UsosCase> {};

TEST_P(UsosLineTest, ContestExchangeReadsAsTheSettingSays) {
  host::UsosLine usos(station.line, GetParam().usos);
  station.machine.attach_line(&usos);
  // From a second on, a character's length apart, once receive mode listens.
  int64_t at = station.now() + kSecond;
  for (uint8_t code : usos_sender_codes(kContestText)) {
    station.line.inject_at(at, code);
    at += 165 * kMillisecond;
  }
  station.type_at(at + 5 * kSecond, "\x1b");
  EXPECT_EQ(kenbey::receive_mode(), 1);
  // The receive window's cursor (the solid block) follows the text.
  EXPECT_EQ(station.row_trimmed(1), GetParam().shown + "#");
  station.machine.attach_line(&station.line);
}

INSTANTIATE_TEST_SUITE_P(
    Setting, UsosLineTest,
    ::testing::Values(UsosCase{false, "599 57 73 3 1-1AAA 5NN 14 +9,3 ("},
                      UsosCase{true, "599 TU 73 DE QA1AAA 5NN 14 ZONE K"}));

// The codes the 8251A is handed, straight from the wrapper.
std::vector<uint8_t> passed_on(host::UsosLine& usos) {
  std::vector<uint8_t> codes;
  pc98::ReceivedCode code;
  while (usos.receive(code)) codes.push_back(code.code);
  return codes;
}

TEST(UsosLine, LettersShiftGoesOnlyBetweenAFiguresSpaceAndANonShiftCode) {
  pc98::VirtualClock clock;
  FakeLine line(clock);
  host::UsosLine usos(line, true);
  usos.set_controls(false, false, true, true);
  // 1, space, FIGS 2 (the sender's own shift: nothing added); 3, space, space;
  // A, space, B in letters: nothing added.
  line.inject_codes({0x1B, 0x17, 0x04, 0x1B, 0x13, 0x01, 0x04, 0x04, 0x1F, 0x03, 0x04, 0x19});
  EXPECT_EQ(passed_on(usos), (std::vector<uint8_t>{0x1B, 0x17, 0x04, 0x1B, 0x13, 0x01, 0x04,
                                                   0x1F, 0x04, 0x1F, 0x03, 0x04, 0x19}));
}

TEST(UsosLine, OffPassesEverythingAndANewReceptionStartsInLetters) {
  pc98::VirtualClock clock;
  FakeLine line(clock);
  host::UsosLine usos(line, false);
  usos.set_controls(false, false, true, true);
  line.inject_codes({0x1B, 0x17, 0x04, 0x10});
  EXPECT_EQ(passed_on(usos), (std::vector<uint8_t>{0x1B, 0x17, 0x04, 0x10}));
  // Turned on in figures after a space: the next code gets its shift.
  line.inject_codes({0x04});
  EXPECT_EQ(passed_on(usos).size(), 1u);
  usos.set_enabled(true);
  line.inject_codes({0x10});
  EXPECT_EQ(passed_on(usos), (std::vector<uint8_t>{0x1F, 0x10}));
  // A new reception: letters again, a space in it adds nothing.
  line.inject_codes({0x1B, 0x17});
  passed_on(usos);
  usos.set_controls(false, false, true, false);
  usos.set_controls(false, false, true, true);
  line.inject_codes({0x04, 0x10});
  EXPECT_EQ(passed_on(usos), (std::vector<uint8_t>{0x04, 0x10}));
}

}  // namespace
}  // namespace kenbey_test
