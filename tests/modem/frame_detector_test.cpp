// Whole-frame decisions through the demodulator: where the sender's phase
// follows a rule they pay, where it does not they give way.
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

// --- whole-frame decisions ------------------------------------------------------

struct FrameCase {
  const char* name;
  ToneSource::Phase phase;
  double offset_hz;   // the sender's tones off the receiver's
  double wider_hz;    // and its shift wider than theirs
  bool whole_frames;  // whether the receiver should decide by whole frames
  double gain;        // and then at least this many times fewer errors than bit by bit
  friend void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }
};

class WholeFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(WholeFrames, PayWhereThePhaseFollowsARuleAndGiveWayWhereItDoesNot) {
  // At -11 dB in white noise bit by bit loses about a fifth of the
  // characters.  By whole frames: a few in a hundred where the sender's
  // phase goes on continuously (a bit read wrong turns the phase of all
  // after it, which tells), half as many as bit by bit where it goes on as
  // from two oscillators; on the nominal tones or off them, the shift as set
  // or a little wide (which takes a few seconds to learn, costing a few more
  // characters).  Where the phase jumps anywhere at a shift the
  // receiver keeps deciding bit by bit, and copies as well as that does.
  const FrameCase c = GetParam();
  ToneSource src;
  src.phase_rule = c.phase;
  src.mark_hz += c.offset_hz;
  src.space_hz += c.offset_hz + c.wider_hz;
  src.mark_gain = src.space_gain = 0.1;
  const auto sent = random_codes(500, 71);
  auto audio = src.render(ToneSource::frames(sent));
  add_noise(audio, src.rate, 0.1, -11.0, 72);
  ModemSettings s;
  s.sample_rate = 8000;
  DemodulatorOptions per_bit;
  per_bit.decision = modem::FrameDecision::per_bit;
  const size_t bit_errors = kenbey_test::edit_distance(just_codes(demodulate(s, audio, per_bit)), sent);

  Demodulator dem(s);
  std::vector<uint8_t> got;
  for (size_t i = 0; i < audio.size(); i += 1000) {
    dem.process(audio.data() + i, std::min<size_t>(1000, audio.size() - i));
    for (DecodedCode d; dem.take(d);) got.push_back(d.code);
  }
  const bool whole = dem.tuning().whole_frames;
  dem.finish();
  for (DecodedCode d; dem.take(d);) got.push_back(d.code);
  const size_t errors = kenbey_test::edit_distance(got, sent);

  EXPECT_EQ(whole, c.whole_frames);
  EXPECT_GT(bit_errors, 50u) << "the case is not as hard as meant";
  if (c.whole_frames)
    EXPECT_LT(static_cast<double>(errors) * c.gain, static_cast<double>(bit_errors))
        << errors << " errors by whole frames, " << bit_errors << " bit by bit";
  else
    EXPECT_LE(errors, bit_errors + bit_errors / 10) << errors << " errors, " << bit_errors << " bit by bit";
}

INSTANTIATE_TEST_SUITE_P(
    Senders, WholeFrames,
    ::testing::Values(FrameCase{"continuous phase", ToneSource::Phase::continuous, 0.0, 0.0, true, 3.0},
                      FrameCase{"continuous phase 7 Hz high", ToneSource::Phase::continuous, 7.0, 0.0, true, 3.0},
                      FrameCase{"continuous phase, shift 8 Hz wide", ToneSource::Phase::continuous, 0.0, 8.0, true,
                                2.5},
                      FrameCase{"two oscillators", ToneSource::Phase::two_oscillators, 0.0, 0.0, true, 1.5},
                      FrameCase{"two oscillators 3 Hz low", ToneSource::Phase::two_oscillators, -3.0, 0.0, true, 1.5},
                      FrameCase{"phase jumps", ToneSource::Phase::jumps, 0.0, 0.0, false, 0.0}),
    [](const auto& info) {
      std::string n;
      for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return n;
    });

TEST(WholeFrames, ASecondSenderElsewhereIsFoundAfterAPause) {
  // While whole frames are decided the spectrum's tuning holds still; after
  // the sender stops it must look again, for the next one may call from
  // anywhere in range.
  ToneSource first, second;
  first.mark_gain = first.space_gain = second.mark_gain = second.space_gain = 0.1;
  second.mark_hz += 40;
  second.space_hz += 40;
  const auto a = random_codes(200, 74), b = random_codes(200, 75);
  auto audio = first.render(ToneSource::frames(a));
  audio.resize(audio.size() + 8000 * 4, 0.0f);
  const auto then = second.render(ToneSource::frames(b));
  audio.insert(audio.end(), then.begin(), then.end());
  add_noise(audio, 8000, 0.1, 0.0, 76);
  auto sent = a;
  sent.insert(sent.end(), b.begin(), b.end());
  EXPECT_LE(kenbey_test::edit_distance(just_codes(demodulate(ModemSettings{8000}, audio)), sent), 6u);
}

class OpeningFrequency : public ::testing::TestWithParam<double> {};

TEST_P(OpeningFrequency, IsFoundByTheSixthCharacter) {
  // A weak transmission after a second or two of noise and its lead-in: the
  // whole frames' measure of the sender's frequency is within 1.2 Hz by the
  // end of its sixth character, in all but one of twenty.  A frame read in
  // the noise just before the carrier, learnt from at the loop's first
  // gains, set it several hertz off, a dozen characters to come back (then
  // four to six of twenty were 1.3 to 2 Hz off here).
  const double off_hz = GetParam();
  int off = 0;
  std::string errors;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    ToneSource src;
    src.mark_hz += off_hz;
    src.space_hz += off_hz;
    std::vector<uint8_t> codes{0x1f};
    for (uint8_t c : random_codes(15, seed * 3)) codes.push_back(c == 0x1b || c == 0x1f || c == 0 ? 0x03 : c);
    const auto tone = src.render(ToneSource::frames(codes));
    std::vector<float> audio(8000 + 400 * seed, 0.0f);
    const size_t start = audio.size();
    audio.insert(audio.end(), tone.begin(), tone.end());
    add_noise(audio, src.rate, src.mark_gain, -8.0, seed * 7 + 1);
    Demodulator dem(ModemSettings{8000});
    // The lead-in, six characters and a little more for the tracker to read the sixth.
    const size_t sixth = start + static_cast<size_t>(8000 * (0.44 + 6 * 0.165 + 0.3));
    for (size_t i = 0; i < sixth; i += 80) dem.process(audio.data() + i, 80);
    const double e = dem.tuning().sender_offset_hz - off_hz;
    if (std::fabs(e) > 1.2) ++off, errors += " " + std::to_string(e);
  }
  EXPECT_LE(off, 1) << "off by" << errors;
}

INSTANTIATE_TEST_SUITE_P(Senders, OpeningFrequency, ::testing::Values(0.0, 5.0),
                         [](const auto& info) { return info.param == 0.0 ? "on_frequency" : "five_hertz_high"; });

TEST(WholeFrames, ACleanSignalCopiesTheSameEitherWay) {
  const auto sent = random_codes(300, 73);
  for (auto phase : {ToneSource::Phase::continuous, ToneSource::Phase::two_oscillators, ToneSource::Phase::jumps}) {
    ToneSource src;
    src.phase_rule = phase;
    const auto audio = src.render(ToneSource::frames(sent));
    for (auto decision : {modem::FrameDecision::automatic, modem::FrameDecision::per_bit}) {
      DemodulatorOptions o;
      o.decision = decision;
      EXPECT_EQ(just_codes(demodulate(ModemSettings{8000}, audio, o)), sent)
          << "phase rule " << static_cast<int>(phase) << ", decision " << static_cast<int>(decision);
    }
  }
}

}  // namespace
