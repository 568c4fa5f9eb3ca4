/*
 * Checks the conversion between characters and five-bit teleprinter codes in both directions,
 * together with the shift state and its indicator cell on the screen. Encoding and decoding share
 * ShiftState, so what a character or code gives depends on the ones before it, and the tests set
 * the state before they start. The tables are first held against each other; whole sequences then
 * fix the codes sent and the shift left behind. The remaining tests decode codes one by one and
 * force the case directly. The engine fixture puts the module state back around each test.
 */
#include "engine/baudot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"

namespace kenbey_test {
namespace {

using namespace kenbey;
using Codes = std::vector<uint8_t>;

class BaudotTest : public EngineTest {
 protected:
  Codes encode(const std::string& text) {
    Codes out;
    for (char ch : text) {
      // Three codes are the longest result here, a carriage return's 08 1F 02. A character that
      // needs a shift first takes two, and one that gives none adds nothing to the output.
      uint8_t codes[3];
      int n = baudot_encode(static_cast<uint8_t>(ch), codes);
      out.insert(out.end(), codes, codes + n);
    }
    return out;
  }
};

TEST_F(BaudotTest, EncodeTableIsTheInverseOfTheTwoCaseTables) {
  for (int c = 0x20; c < 0x60; ++c) {
    uint8_t code = EncodeTable[c - 0x20];
    // Zero means that the character has no code, so it must be absent from all 32 places of both
    // decoding tables.
    if (code == 0) {
      for (int k = 0; k < 32; ++k) {
        EXPECT_NE(LettersTable[k], c) << "character " << c << " has letters code " << k;
        EXPECT_NE(FiguresTable[k], c) << "character " << c << " has figures code " << k;
      }
    } else {
      EXPECT_TRUE(LettersTable[code] == c || FiguresTable[code] == c) << "character " << c;
    }
  }
  for (int k = 0; k < 32; ++k) {
    for (uint8_t c : {LettersTable[k], FiguresTable[k]}) {
      if (c >= 0x20 && c < 0x60) {
        EXPECT_EQ(EncodeTable[c - 0x20], k) << "code " << k;
      }
    }
  }
  // The characters without code, as ITA2 leaves them out.
  std::string none;
  for (int c = 0x20; c < 0x60; ++c)
    if (EncodeTable[c - 0x20] == 0) none += static_cast<char>(c);
  EXPECT_EQ(none, "!\"#$%&*;<>@[\\]^_");
}

// The name becomes part of the test's name, so GoogleTest needs it unique and free of spaces and
// punctuation.
struct EncodeCase {
  const char* name;
  uint8_t shift_before;
  std::string text;
  Codes codes;
  uint8_t shift_after;
};

class EncodeSequence : public BaudotTest, public ::testing::WithParamInterface<EncodeCase> {};

TEST_P(EncodeSequence, GivesTheCodesAndTheShift) {
  const EncodeCase& c = GetParam();
  ShiftState = c.shift_before;
  EXPECT_EQ(encode(c.text), c.codes);
  EXPECT_EQ(ShiftState, c.shift_after);
}

// A space leaves kShiftNone, so the next character gets its shift again even in the same case: "A
// B" is 03, 04, 1F, 19. A return does the same although its own codes include 1F. Characters
// without a code from 20h to 3Fh still send the figures shift and a blank, as ! does; the
// backslash, ` and 7Fh send the letters shift and a blank.
INSTANTIATE_TEST_SUITE_P(
    Baudot, EncodeSequence,
    ::testing::Values(
        EncodeCase{"RyFromLetters", LTRS, "RY", {0x0A, 0x15}, LTRS},
        EncodeCase{"RyFromFigures", FIGS, "RY", {0x1F, 0x0A, 0x15}, LTRS},
        EncodeCase{"FiguresOnce", LTRS, "599", {0x1B, 0x10, 0x18, 0x18}, FIGS},
        EncodeCase{"LetterSpaceFigure", LTRS, "A 1", {0x03, 0x04, 0x1B, 0x17}, FIGS},
        EncodeCase{"FiguresShiftAgainAfterSpace", FIGS, "1 2", {0x17, 0x04, 0x1B, 0x13}, FIGS},
        EncodeCase{"LettersShiftAgainAfterSpace", LTRS, "A B", {0x03, 0x04, 0x1F, 0x19}, LTRS},
        EncodeCase{"SpaceLeavesNone", FIGS, " ", {0x04}, kShiftNone},
        EncodeCase{"CarriageReturnFromFigures", FIGS, "\rA", {0x08, 0x1F, 0x02, 0x1F, 0x03}, LTRS},
        EncodeCase{"CarriageReturnFromLetters", LTRS, "\rA", {0x08, 0x1F, 0x02, 0x1F, 0x03}, LTRS},
        EncodeCase{"CarriageReturnAlone", LTRS, "\r", {0x08, 0x1F, 0x02}, kShiftNone},
        EncodeCase{"ExclamationSendsOnlyTheShift", LTRS, "!", {0x1B, 0x00}, FIGS},
        EncodeCase{"BackslashSendsOnlyTheShift", FIGS, "\\", {0x1F, 0x00}, LTRS},
        EncodeCase{"LowerHalfOutsideTheTable", FIGS, "`", {0x1F, 0x00}, LTRS},
        EncodeCase{"NotEncodedInLetters", LTRS, "\n\t\xA5", {}, LTRS},
        EncodeCase{"NotEncodedInFigures", FIGS, "\n\t\xA5\x7F", {0x1F, 0x00}, LTRS},
        EncodeCase{"NotEncodedLeavesNone", kShiftNone, "\x0A\x09\xA5", {}, kShiftNone}),
    [](const ::testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

TEST_F(BaudotTest, EncodingShowsTheShiftItSends) {
  ShiftState = FIGS;
  // Setting ShiftState does not touch the screen, so the cell is given its F separately.
  shift_cell_show(FIGS);
  encode("RY");
  EXPECT_EQ(shift_indicator(), 'L');
  encode(" ");   // a space leaves the indicator alone
  EXPECT_EQ(shift_indicator(), 'L');
  encode("5");
  EXPECT_EQ(shift_indicator(), 'F');
  encode("\r");   // so does the line end, although it sends LTRS
  EXPECT_EQ(shift_indicator(), 'F');
}

// The same code reads differently by case: 19h is ? after 1Bh and B after 1Fh. Unlike in encoding,
// the space 04h leaves the case as it was.
TEST_F(BaudotTest, DecodingFollowsTheShiftCodes) {
  ShiftState = LTRS;
  const Codes codes = {0x03, 0x1B, 0x17, 0x04, 0x19, 0x1F, 0x19};
  const std::string characters[] = {"A", "", "1", " ", "?", "", "B"};
  const char indicator[] = {'?', 'F', 'F', 'F', 'F', 'L', 'L'};
  for (size_t i = 0; i < codes.size(); ++i) {
    uint8_t c = baudot_decode(codes[i]);
    EXPECT_EQ(c == 0 ? std::string() : std::string(1, static_cast<char>(c)), characters[i]) << i;
    // A ? in the indicator list means unchecked: at the first code no shift has set the cell yet.
    if (indicator[i] != '?') {
      EXPECT_EQ(shift_indicator(), indicator[i]) << i;
    }
  }
  EXPECT_EQ(ShiftState, LTRS);
}

TEST_F(BaudotTest, CodesThatGiveNothing) {
  for (uint8_t shift : {LTRS, FIGS}) {
    ShiftState = shift;
    EXPECT_EQ(baudot_decode(0x02), 0);   // line feed
    EXPECT_EQ(baudot_decode(0x00), 0);   // blank
    EXPECT_EQ(baudot_decode(0x08), 0x0D);
    EXPECT_EQ(baudot_decode(0x04), ' ');
    EXPECT_EQ(ShiftState, shift) << "space, line feed and carriage return keep the case";
  }
  ShiftState = FIGS;
  for (uint8_t k : {0x09, 0x0B, 0x0D, 0x14, 0x1A}) EXPECT_EQ(baudot_decode(k), 0) << int(k);
  // 21h masked with 1Fh is 01h, which is 3 in figures.
  EXPECT_EQ(baudot_decode(0x21), '3') << "only the low five bits count";
}

TEST_F(BaudotTest, ForcingSetsTheCaseAndTheIndicator) {
  shift_force_figures();
  EXPECT_EQ(ShiftState, FIGS);
  EXPECT_EQ(cell(22, 79), 0x0046);
  shift_force_letters();
  EXPECT_EQ(ShiftState, LTRS);
  EXPECT_EQ(cell(22, 79), 0x004C);
}

}  // namespace
}  // namespace kenbey_test
