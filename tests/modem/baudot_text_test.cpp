// Text and case shifts: the encoder's shifts as the station places them,
// and the decoder's case over a space.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "modem/baudot_text.h"
#include "modem/copy_audio.h"
#include "modem/demodulator.h"
#include "modem/frequency_tracker.h"
#include "modem/modulator.h"
#include "modem/rate_detector.h"
#include "support/edit_distance.h"
#include "support/ita2_text.h"

namespace {

using namespace modem_copy;

// --- text and case shifts -------------------------------------------------------

TEST(TextEncoder, PlacesShiftsAsTheStationDoes) {
  struct Case {
    const char* text;
    std::vector<uint8_t> codes;
  } cases[] = {
      {"RY", {0x1F, 0x0A, 0x15}},                    // a transmission starts in figures
      {"599", {0x10, 0x18, 0x18}},
      {"A 1", {0x1F, 0x03, 0x04, 0x1B, 0x17}},
      {"1 2", {0x17, 0x04, 0x1B, 0x13}},             // the case again after a space
      {"A B", {0x1F, 0x03, 0x04, 0x1F, 0x19}},
      {"\rA", {0x08, 0x1F, 0x02, 0x1F, 0x03}},       // CR LTRS LF, then the shift again
      {"A!", {0x1F, 0x03, 0x1B}},                     // no code: only the case moves
      {"1\\", {0x17, 0x1F}},
      {"a\n\t", {0x1F, 0x03}},                        // lower case sent as capitals; LF, tab nothing
  };
  for (const auto& c : cases) EXPECT_EQ(codes_of(c.text), c.codes) << c.text;
}

TEST(TextEncoder, ForAnyReceiverOpensWithTheFirstCharactersShift) {
  // A receiver just tuned in is in letters: "599 14" without FIGS first
  // reads back as "TOO 14".
  auto codes = [](const char* text) {
    modem::TextEncoder encoder(true);
    std::vector<uint8_t> out;
    for (const char* p = text; *p; ++p) {
      uint8_t k[3];
      const int n = encoder.encode(static_cast<uint8_t>(*p), k);
      out.insert(out.end(), k, k + n);
    }
    return out;
  };
  EXPECT_EQ(codes("599 14"), (std::vector<uint8_t>{0x1B, 0x10, 0x18, 0x18, 0x04, 0x1B, 0x17, 0x0A}));
  EXPECT_EQ(codes("RY"), (std::vector<uint8_t>{0x1F, 0x0A, 0x15}));
  EXPECT_EQ(kenbey_test::decode_codes(codes("599 14")), "599 14");
}

TEST(TextDecoder, SpaceKeepsTheCaseUnlessUnshiftOnSpace) {
  const std::vector<uint8_t> codes = {0x03, 0x1B, 0x17, 0x04, 0x19, 0x1F, 0x19, 0x08, 0x02, 0x09};
  auto decode = [&](bool usos) {
    modem::TextDecoder d(usos);
    std::string s;
    for (uint8_t k : codes)
      if (uint8_t c = d.decode(k)) s += static_cast<char>(c);
    return s;
  };
  EXPECT_EQ(decode(false), "A1 ?B\rD");
  EXPECT_EQ(decode(true), "A1 BB\rD");
}

TEST(TextDecoder, ALineFeedAloneEndsALineAndAfterAReturnNothing) {
  struct Case {
    std::vector<uint8_t> codes;
    const char* text;
  };
  const Case cases[] = {
      {{0x03, 0x08, 0x1F, 0x02, 0x09}, "A\rD"},        // CR LTRS LF, as this station sends it
      {{0x03, 0x08, 0x08, 0x02, 0x09}, "A\r\rD"},      // CR CR LF: two returns, as before
      {{0x03, 0x02, 0x09}, "A\nD"},                    // a line feed alone
      {{0x03, 0x02, 0x02, 0x09}, "A\n\nD"},
      {{0x03, 0x08, 0x02, 0x02, 0x09}, "A\r\nD"},     // a blank line after CR LF
  };
  for (const Case& c : cases) {
    modem::TextDecoder d;
    std::string s;
    for (uint8_t k : c.codes)
      if (uint8_t ch = d.decode(k)) s += static_cast<char>(ch);
    EXPECT_EQ(s, c.text);
  }
}

}  // namespace
