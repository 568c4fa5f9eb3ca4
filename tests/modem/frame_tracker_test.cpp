// Framing through the demodulator: a missing stop bit, senders' stop bits
// and pauses, and the edges of a transmission (the first characters, the
// frames found among the marks, the noise after a weak signal ends).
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

TEST(Demodulator, MissingStopBitIsAFramingError) {
  ToneSource src;
  const std::vector<uint8_t> sent = {0x03, 0x19, 0x0E, 0x10, 0x05, 0x1F, 0x12, 0x00, 0x1F, 0x0C, 0x07, 0x14};
  const auto got = demodulate(ModemSettings{8000}, src.render(ToneSource::frames(sent, {4, 9})));
  ASSERT_EQ(got.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(got[i].code, sent[i]) << i;
    EXPECT_EQ(got[i].framing_error, i == 4 || i == 9) << i;
  }
}

// --- senders' stop bits and pauses -----------------------------------------------

struct StopCase {
  const char* name;
  int stop_hundredths;  // the stop bits' length, in hundredths of a bit
  int pause_hundredths;  // up to this much more mark after them, at random (a typist's pauses)
  double gain;           // whole frames make at least this many times fewer errors than bit by bit at -9 dB
  friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
};

class StopBits : public ::testing::TestWithParam<StopCase> {};

std::vector<float> stop_audio(const StopCase& c, const std::vector<uint8_t>& sent, double snr_db, unsigned seed) {
  ToneSource src;
  src.per_bit = 100;
  src.mark_gain = src.space_gain = 0.1;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pause(0, c.pause_hundredths);
  auto audio = src.render(ToneSource::frames(sent, 100, [&](size_t) { return c.stop_hundredths + pause(rng); }));
  if (!std::isnan(snr_db)) add_noise(audio, src.rate, 0.1, snr_db, seed + 1);
  return audio;
}

TEST_P(StopBits, EveryCharacterCopiesAtAStrongSignal) {
  // A receiver times each character from its own start bit, as a UART
  // does: the mark after the stop bit may be of any length.
  const StopCase c = GetParam();
  const auto sent = random_codes(200, 17);
  for (double snr : {static_cast<double>(NAN), 10.0}) {
    const auto got = demodulate(ModemSettings{8000}, stop_audio(c, sent, snr, 18));
    EXPECT_EQ(kenbey_test::edit_distance(just_codes(got), sent), 0u) << c.name << " at " << snr << " dB";
    for (const auto& d : got) EXPECT_FALSE(d.framing_error) << c.name;
  }
}

TEST_P(StopBits, WholeFramesStillPayInNoise) {
  // At -9 dB bit by bit loses about one character in twenty; by whole
  // frames, timed from each start bit and the mark before it, far fewer
  // (fewer still where the stop length is regular, for it helps time them).
  const StopCase c = GetParam();
  const auto sent = random_codes(600, 19);
  const auto audio = stop_audio(c, sent, -9.0, 20);
  DemodulatorOptions per_bit;
  per_bit.decision = modem::FrameDecision::per_bit;
  const size_t bit_errors = kenbey_test::edit_distance(just_codes(demodulate(ModemSettings{8000}, audio, per_bit)), sent);
  const size_t errors = kenbey_test::edit_distance(just_codes(demodulate(ModemSettings{8000}, audio)), sent);
  EXPECT_GT(bit_errors, 15u) << c.name << ": the case is not as hard as meant";
  EXPECT_LT(static_cast<double>(errors) * c.gain, static_cast<double>(bit_errors)) << c.name << ": " << errors << " errors by whole frames, " << bit_errors
                                    << " bit by bit";
}

INSTANTIATE_TEST_SUITE_P(Senders, StopBits,
                         ::testing::Values(StopCase{"one stop bit", 100, 0, 2.0}, StopCase{"1.42 stop bits", 142, 0, 2.0},
                                           StopCase{"1.5 stop bits", 150, 0, 2.0}, StopCase{"1.75 stop bits", 175, 0, 2.0},
                                           StopCase{"two stop bits", 200, 0, 2.0},
                                           StopCase{"a typist s pauses", 150, 300, 1.25},
                                           StopCase{"short pauses after one stop bit", 100, 60, 1.25}),
                         [](const auto& info) {
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

// --- the sender's bit rate ---------------------------------------------------------

struct RateCase {
  const char* name;
  double baud;          // the sender's
  int stop_hundredths;  // its stop bits, in hundredths of its own bit
  double snr_db;
  friend void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }
};

class FollowedRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(FollowedRate, IsTheSendersWhateverItsStopBits) {
  // The period from start to start is six bits and the stop bits: it cannot
  // tell a bit length off one way from stop bits off six times as much the
  // other.  These senders' characters come exactly as often as a 45.45-baud
  // sender's with 1.5 stop bits, their bits 1 % shorter or longer: only the
  // changes of tone inside the frames show it.  Followed by the period
  // alone, noise walked the bit length and the stop length apart the same
  // way (a sender of one stop bit at -11 dB was timed at 46.5 baud, its
  // frames' phases no longer lining up, and copied bit by bit).
  const RateCase c = GetParam();
  const auto sent = random_codes(1500, 41);
  ToneSource src;
  src.baud = c.baud;
  src.per_bit = 100;
  src.mark_gain = src.space_gain = 0.1;
  auto audio = src.render(ToneSource::frames(sent, 100, [&](size_t) { return c.stop_hundredths; }));
  add_noise(audio, src.rate, 0.1, c.snr_db, 42);
  Demodulator dem(ModemSettings{8000});
  std::vector<DecodedCode> got;
  for (size_t i = 0; i < audio.size(); i += 8000) {
    dem.process(audio.data() + i, std::min<size_t>(8000, audio.size() - i));
    for (DecodedCode d; dem.take(d);) got.push_back(d);
  }
  EXPECT_NEAR(dem.tuning().baud_followed / c.baud, 1.0, 0.005) << c.name << ": timed at " << dem.tuning().baud_followed;
  EXPECT_LT(kenbey_test::edit_distance(just_codes(got), sent), sent.size() / 100) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Senders, FollowedRate,
                         ::testing::Values(RateCase{"fast_with_longer_stop_bits", 45.45 * 1.01, 157, -8.0},
                                           RateCase{"slow_with_shorter_stop_bits", 45.45 / 1.01, 143, -8.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the edges of a transmission --------------------------------------------------------

struct EdgeCase {
  const char* name;
  double noise_dbfs;  // before, during and after the signal; NaN: digital silence
  bool clipped;       // the first start bit half cut off, no mark before it
  friend void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }
};

class Edges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(Edges, EveryCharacterAfterTheFirstShiftAndNothingMore) {
  // A transmission as a station sends it (LTRS first) after two seconds
  // without a carrier, and two seconds without one after it.
  const EdgeCase c = GetParam();
  std::vector<uint8_t> sent = {modem::kLetters};
  const auto text = random_codes(120, 61);
  sent.insert(sent.end(), text.begin(), text.end());
  std::vector<bool> h = ToneSource::frames(sent);
  h.erase(h.begin(), h.begin() + 40);      // no idle mark before the first character,
  if (!c.clipped) h.insert(h.begin(), 9, true);  // unless a little
  h.resize(h.size() - 40 + 6);             // and a short tail
  ToneSource src;
  src.mark_gain = src.space_gain = 0.2;
  auto signal = src.render(h);
  if (c.clipped) signal.erase(signal.begin(), signal.begin() + 88);  // half the start bit
  std::vector<float> audio(16000, 0.0f);
  audio.insert(audio.end(), signal.begin(), signal.end());
  audio.insert(audio.end(), 16000, 0.0f);
  if (!std::isnan(c.noise_dbfs)) {
    std::mt19937_64 rng(62);
    std::normal_distribution<double> g(0.0, std::pow(10.0, c.noise_dbfs / 20.0));
    for (auto& v : audio) v += static_cast<float>(g(rng));
  }
  auto got = just_codes(demodulate(ModemSettings{8000}, audio));
  if (!got.empty() && got.front() == modem::kLetters) got.erase(got.begin());
  EXPECT_EQ(got, text) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Transmissions, Edges,
    ::testing::Values(EdgeCase{"after silence", NAN, false}, EdgeCase{"after silence, clipped", NAN, true},
                      EdgeCase{"after quiet noise", -60, false}, EdgeCase{"after quiet noise, clipped", -60, true},
                      EdgeCase{"in noise at 10 dB", -30, false}, EdgeCase{"in noise at 10 dB, clipped", -30, true}),
    [](const auto& info) {
      std::string n;
      for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return n;
    });

TEST(Edges, TheFirstCharacterAfterAShortLeadInOrNoneCopies) {
  // Some senders key only about 45 ms of mark before the first start bit
  // (minimodem's FIGS shift before "599"), some none at all: that first
  // character must copy, from the first sample of the input, after silence,
  // dither or quiet noise.  Before a carrier the tracker may have locked on
  // frames in the quiet; the carrier's first bits may look like a click.
  struct Case {
    double noise_dbfs;  // NaN: digital silence
    size_t silence;     // samples before the carrier
    int lead_halves;    // half bits of mark before the first start bit
  };
  const double dither = 20.0 * std::log10(0.5 / 32768.0);
  std::vector<Case> cases = {{NAN, 0, 4},     {NAN, 2000, 4},  {NAN, 8000 + 333, 4}, {NAN, 16000, 4},
                             {-60, 0, 4},     {-60, 4000, 4},  {-60, 12000 + 777, 4}, {-60, 16000, 4},
                             {-30, 16000, 4}, {NAN, 12000, 0}, {-60, 12000, 0},       {dither, 12000, 0}};
  for (size_t silence = 8000; silence < 24000; silence += 1000 + 7) cases.push_back({dither, silence, 4});
  for (const Case c : cases) {
    std::vector<uint8_t> sent = {modem::kFigures};
    const auto text = random_codes(40, 63);
    sent.insert(sent.end(), text.begin(), text.end());
    std::vector<bool> h = ToneSource::frames(sent);
    h.erase(h.begin(), h.begin() + 40 - c.lead_halves);
    h.resize(h.size() - 40 + 6);
    ToneSource src;
    src.mark_gain = src.space_gain = 0.2;
    const auto signal = src.render(h);
    std::vector<float> audio(c.silence, 0.0f);
    audio.insert(audio.end(), signal.begin(), signal.end());
    audio.insert(audio.end(), 16000, 0.0f);
    if (!std::isnan(c.noise_dbfs)) {
      std::mt19937_64 rng(64 + c.silence);
      std::normal_distribution<double> g(0.0, std::pow(10.0, c.noise_dbfs / 20.0));
      // Rounded to 16 bits: dither is a step or two either way.
      for (auto& v : audio) v = std::round(static_cast<float>((v + g(rng)) * 32768.0)) / 32768.0f;
    }
    EXPECT_EQ(just_codes(demodulate(ModemSettings{8000}, audio)), sent)
        << "noise " << c.noise_dbfs << " dBFS, carrier at sample " << c.silence << ", " << c.lead_halves
        << " half bits of mark before it";
  }
}

TEST(Edges, NothingPrintsInTheNoiseAfterAWeakSignalEnds) {
  // The squelch stays open a while after a carrier ends, and the tracker
  // reads frames in the noise there: none of them may print.  Weak signals,
  // where those frames look most like characters.
  size_t after_the_end = 0;
  for (unsigned seed = 0; seed < 24; ++seed) {
    std::vector<uint8_t> sent = {modem::kLetters};
    const auto text = random_codes(30, 700 + seed);
    sent.insert(sent.end(), text.begin(), text.end());
    std::vector<bool> h = ToneSource::frames(sent);
    h.resize(h.size() - 40 + 4);  // the carrier ends just after the last stop bit
    ToneSource src;
    src.mark_gain = src.space_gain = 0.1;
    auto signal = src.render(h);
    std::vector<float> audio(8000, 0.0f);
    audio.insert(audio.end(), signal.begin(), signal.end());
    audio.insert(audio.end(), 8000 * 3, 0.0f);
    add_noise(audio, 8000, 0.1, -8.0, 800 + seed);
    // What follows the last three codes sent, where they came through.
    const auto got = just_codes(demodulate(ModemSettings{8000}, audio));
    const auto last = std::find_end(got.begin(), got.end(), text.end() - 3, text.end());
    if (last != got.end()) after_the_end += static_cast<size_t>(got.end() - (last + 3));
  }
  EXPECT_EQ(after_the_end, 0u);
}

TEST(Edges, AFrameFoundAmongTheMarksBeforeTheFirstCharacterIsTakenBack) {
  // A burst of space among the marks before a transmission (noise, in
  // life) five bits before its first start bit: read as a start bit, it
  // makes a frame of four marks and that start bit.  The line then reads as
  // idling, and the next character comes less than a frame's length too
  // late for a run: the frame was found in the wrong place.
  const auto text = random_codes(20, 9);
  std::vector<uint8_t> sent = {modem::kLetters};
  sent.insert(sent.end(), text.begin(), text.end());
  std::vector<bool> h = ToneSource::frames(sent);
  h.insert(h.begin(), 80, true);
  const size_t first_start = 120;
  h[first_start - 10] = h[first_start - 9] = false;
  ToneSource src;
  auto got = just_codes(demodulate(ModemSettings{8000}, src.render(h)));
  if (!got.empty() && got.front() == modem::kLetters) got.erase(got.begin());
  EXPECT_EQ(got, text);
}

TEST(Edges, AFrameFoundAfterAPauseAmongTheMarksIsTakenBackToo) {
  // Two weak bursts of space among the marks before a transmission (noise,
  // in life): the first makes a frame of marks, the second, three bits later
  // than a run would put it and two bits before the first start bit, a
  // frame of a mark, that start bit and the opening LTRS's marks.  The
  // tracker waits out the pause after the first and finds the second by its
  // edge; the next character comes too late for a run after it, and the
  // frame back to back before that one has the clearer start bit.
  const auto text = random_codes(20, 9);
  std::vector<uint8_t> sent = {modem::kLetters};
  sent.insert(sent.end(), text.begin(), text.end());
  std::vector<bool> h = ToneSource::frames(sent);
  h.insert(h.begin(), 80, true);
  ToneSource src;
  auto audio = src.render(h);
  const size_t first_start = 120;  // in half bits
  ToneSource burst = src;
  burst.mark_gain = 0.0;
  burst.space_gain = 0.2;
  const auto space = burst.render(std::vector<bool>(h.size(), false));
  const double half = 8000 / 45.45 / 2;
  for (size_t from : {first_start - 25, first_start - 4})
    for (size_t i = static_cast<size_t>(from * half); i < static_cast<size_t>((from + 2) * half); ++i)
      audio[i] = space[i];
  auto got = just_codes(demodulate(ModemSettings{8000}, audio));
  while (!got.empty() && got.front() == modem::kLetters) got.erase(got.begin());
  EXPECT_EQ(got, text);
}

TEST(Edges, AnOpeningShiftMisreadBitByBitIsDecidedAgainByTheWholeFrame) {
  // The first characters of a transmission are read bit by bit: the
  // sender's phase rule is known only from the characters after them.  Here
  // a tone at the space frequency, as strong as the mark, lies on the
  // opening LTRS's first data bit with its phase against the sender's, so
  // that the bit reads as space about half the time, and LTRS as V.  The
  // whole frame says it was LTRS: decided again before it prints.
  constexpr uint8_t kV = 0x1e;  // LTRS with its first data bit space
  int opened_with_v[2] = {0, 0};  // bit by bit, automatic
  for (unsigned seed = 0; seed < 16; ++seed) {
    const auto text = random_codes(30, 900 + seed);
    std::vector<uint8_t> sent = {modem::kLetters}, misread = {kV};
    sent.insert(sent.end(), text.begin(), text.end());
    misread.insert(misread.end(), text.begin(), text.end());
    ToneSource src;
    src.mark_gain = src.space_gain = 0.1;
    auto audio = src.render(ToneSource::frames(sent));
    // Up to the end of the start bit both render alike; over the first data
    // bit (half bits 42 and 43, after 40 of lead-in and the start bit) V's
    // space tone is the continuation of that start bit's.
    const auto as_v = src.render(ToneSource::frames(misread));
    const double half = 8000 / 45.45 / 2;
    for (size_t i = static_cast<size_t>(42 * half); i < static_cast<size_t>(44 * half); ++i) audio[i] -= as_v[i];
    add_noise(audio, 8000, 0.1, -6.0, 950 + seed);
    for (int automatic = 0; automatic < 2; ++automatic) {
      DemodulatorOptions o;
      o.decision = automatic ? modem::FrameDecision::automatic : modem::FrameDecision::per_bit;
      const auto got = just_codes(demodulate(ModemSettings{8000}, audio, o));
      if (!got.empty() && got.front() == kV) ++opened_with_v[automatic];
    }
  }
  EXPECT_GE(opened_with_v[0], 4) << "the fixture no longer makes a misread bit";
  EXPECT_EQ(opened_with_v[1], 0);
}

}  // namespace
