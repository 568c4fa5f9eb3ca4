// The receiver as a whole, modulator to demodulator: clean copy at every
// sample rate and tone pair, copy through noise, rate slop, mistuning and a
// faded tone, the tuning information, the input in any form and any blocks,
// and clicks with and without the blanker.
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

// --- clean copy --------------------------------------------------------------

struct CleanCase {
  int rate;
  int mark;
  int shift;
  bool reverse;
  friend void PrintTo(const CleanCase& c, std::ostream* os) {
    *os << c.rate << " Hz, mark " << c.mark << ", shift " << c.shift << (c.reverse ? ", reversed" : "");
  }
};

class CleanCopy : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanCopy, EveryCodeComesBackWithoutFramingErrors) {
  const CleanCase c = GetParam();
  ModemSettings s;
  s.sample_rate = c.rate;
  s.mark_hz = c.mark;
  s.shift_hz = c.shift;
  s.reverse = c.reverse;
  const auto sent = random_codes(120, static_cast<unsigned>(c.rate));
  const auto got = demodulate(s, modulate(s, sent));
  EXPECT_EQ(just_codes(got), sent);
  for (const auto& d : got) EXPECT_FALSE(d.framing_error);
}

INSTANTIATE_TEST_SUITE_P(RatesAndTones, CleanCopy,
                         ::testing::Values(CleanCase{8000, 2125, 170, false}, CleanCase{11025, 2125, 170, false},
                                           CleanCase{22050, 2125, 170, false}, CleanCase{44100, 2125, 170, false},
                                           CleanCase{48000, 2125, 170, false}, CleanCase{48000, 2125, 170, true},
                                           CleanCase{8000, 1275, 850, false}, CleanCase{11025, 1000, 200, true}),
                         [](const auto& info) {
                           const CleanCase& c = info.param;
                           return std::to_string(c.rate) + "Hz_mark" + std::to_string(c.mark) + "_shift" +
                                  std::to_string(c.shift) + (c.reverse ? "_reversed" : "");
                         });

TEST(Demodulator, ReversedSenseDoesNotCopy) {
  ModemSettings tx, rx;
  tx.sample_rate = rx.sample_rate = 8000;
  rx.reverse = true;
  const auto sent = random_codes(60, 3);
  EXPECT_GT(kenbey_test::edit_distance(just_codes(demodulate(rx, modulate(tx, sent))), sent), 30u);
}

// --- through noise, slop, mistuning, fading -----------------------------------

struct HardCase {
  const char* name;
  double snr_db;
  double baud;        // the sender's real rate
  double offset_hz;   // the sender's tones off the receiver's
  double space_gain;  // relative to mark
  size_t max_errors;  // of 400 codes
  friend void PrintTo(const HardCase& c, std::ostream* os) { *os << c.name; }
};

class HardCopy : public ::testing::TestWithParam<HardCase> {};

TEST_P(HardCopy, MostCodesComeThrough) {
  const HardCase c = GetParam();
  ToneSource src;
  src.baud = c.baud;
  src.mark_hz += c.offset_hz;
  src.space_hz += c.offset_hz;
  src.mark_gain = 0.1;
  src.space_gain = 0.1 * c.space_gain;
  const auto sent = random_codes(400, 11);
  auto audio = src.render(ToneSource::frames(sent));
  add_noise(audio, src.rate, 0.1, c.snr_db, 12);
  ModemSettings s;
  s.sample_rate = 8000;
  const auto got = just_codes(demodulate(s, audio));
  EXPECT_LE(kenbey_test::edit_distance(got, sent), c.max_errors) << c.name << ": " << got.size() << " codes";
}

// The bounds leave room above what the receiver does today (about a third of
// them at most), and far below what a broken tracker or AFC would give.
INSTANTIATE_TEST_SUITE_P(
    Conditions, HardCopy,
    ::testing::Values(HardCase{"noise -3 dB", -3.0, 45.45, 0, 1.0, 4},
                      HardCase{"noise -8 dB", -8.0, 45.45, 0, 1.0, 40},
                      HardCase{"sender 1.5% fast", 0.0, 45.45 * 1.015, 0, 1.0, 4},
                      HardCase{"sender 1.5% slow", 0.0, 45.45 / 1.015, 0, 1.0, 4},
                      HardCase{"50 Hz high", 0.0, 45.45, 50, 1.0, 12},
                      HardCase{"50 Hz low", 0.0, 45.45, -50, 1.0, 12},
                      HardCase{"space 20 dB down", 0.0, 45.45, 0, 0.1, 6},
                      HardCase{"space gone", 3.0, 45.45, 0, 0.0, 8},
                      HardCase{"mark 2 dB down, slow, off 20 Hz", -3.0, 45.45 * 0.99, 20, 1.25, 10}),
    [](const auto& info) {
      std::string n;
      for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return n;
    });

TEST(Demodulator, TuningInfoShowsLevelsAndOffset) {
  ToneSource src;
  src.mark_hz += 30;
  src.space_hz += 30;
  src.mark_gain = 0.5;
  src.space_gain = 0.05;  // 20 dB down
  Demodulator dem(ModemSettings{8000});
  const auto audio = src.render(ToneSource::frames(random_codes(60, 8)));
  dem.process(audio.data(), audio.size());
  const auto t = dem.tuning();
  EXPECT_TRUE(t.squelch_open);
  EXPECT_NEAR(t.offset_hz, 30.0, 3.0);
  EXPECT_NEAR(t.mark_db, 20 * std::log10(0.5), 2.0);
  EXPECT_NEAR(t.mark_db - t.space_db, 20.0, 3.0);
}

TEST(Demodulator, AnInt16BufferDecodesLikeFloat) {
  ModemSettings s;
  s.sample_rate = 11025;
  const auto sent = random_codes(40, 21);
  const auto f = modulate(s, sent);
  std::vector<int16_t> pcm(f.size());
  for (size_t i = 0; i < f.size(); ++i) pcm[i] = static_cast<int16_t>(std::lrint(f[i] * 32767));
  Demodulator dem(s);
  dem.process(pcm.data(), pcm.size());
  std::vector<uint8_t> got;
  for (DecodedCode d; dem.take(d);) got.push_back(d.code);
  EXPECT_EQ(got, sent);
  EXPECT_EQ(dem.samples_consumed(), static_cast<int64_t>(pcm.size()));
}

TEST(Demodulator, ALongBlockInOneCallLosesNothing) {
  // A caller may hand over a minute of audio at once: every code it holds
  // comes out of take() afterwards.
  ModemSettings s;
  s.sample_rate = 8000;
  const auto sent = random_codes(300, 22);
  const auto audio = modulate(s, sent);
  Demodulator dem(s);
  dem.process(audio.data(), audio.size());
  dem.finish();
  std::vector<uint8_t> got;
  for (DecodedCode d; dem.take(d);) got.push_back(d.code);
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_EQ(got, sent);
}

// --- the same audio, cut into any blocks --------------------------------------------

TEST(Demodulator, HowTheInputIsCutChangesNothing) {
  // A station reads a pipe in whatever pieces arrive; kenbey-modem a file in
  // blocks.  Both must decode alike, with the AFC retuning on the way.
  ToneSource src;
  src.mark_hz += 35;
  src.space_hz += 35;
  src.mark_gain = src.space_gain = 0.1;
  auto audio = src.render(ToneSource::frames(random_codes(150, 31)));
  add_noise(audio, src.rate, 0.1, -4.0, 32);
  auto decode = [&](size_t piece) {
    Demodulator dem(ModemSettings{8000});
    std::vector<DecodedCode> out;
    for (size_t i = 0; i < audio.size(); i += piece) {
      dem.process(audio.data() + i, std::min(piece, audio.size() - i));
      for (DecodedCode d; dem.take(d);) out.push_back(d);
    }
    dem.finish();
    for (DecodedCode d; dem.take(d);) out.push_back(d);
    return just_codes(out);
  };
  const auto whole = decode(audio.size());
  ASSERT_GT(whole.size(), 140u);
  for (size_t piece : {1u, 37u, 1000u, 4096u}) EXPECT_EQ(decode(piece), whole) << piece << " samples at a time";
}

TEST(Demodulator, ClicksAreBlanked) {
  // Ten clicks a second, a hundred times the signal's amplitude (clipped at
  // full scale): without the blanker about a third of the characters go.
  ModemSettings s;
  s.sample_rate = 8000;
  const auto sent = random_codes(200, 51);
  auto audio = modulate(s, sent, 0.05f);
  add_noise(audio, 8000, 0.05, 0.0, 52);
  // A click: an impulse through a receiver's 300-2700 Hz filter, 4 ms long.
  std::mt19937 rng(53);
  std::uniform_int_distribution<size_t> at(16, 783);
  for (size_t tenth = 0; tenth + 800 <= audio.size(); tenth += 800) {
    const size_t c = tenth + at(rng);
    for (int k = -16; k <= 16; ++k) {
      const double t = k / 8000.0;
      const double band = k == 0 ? 4800.0 : (std::sin(2 * M_PI * 2700 * t) - std::sin(2 * M_PI * 300 * t)) / (M_PI * t);
      const double v = 5.0 * ((c & 1) ? 1 : -1) * band / 4800.0 * (0.5 + 0.5 * std::cos(M_PI * k / 17.0));
      audio[c + k] = static_cast<float>(std::clamp(audio[c + k] + v, -1.0, 1.0));
    }
  }
  EXPECT_LE(kenbey_test::edit_distance(just_codes(demodulate(s, audio)), sent), 3u);
  DemodulatorOptions without;
  without.blanker = false;
  EXPECT_GT(kenbey_test::edit_distance(just_codes(demodulate(s, audio, without)), sent), 20u);
}

}  // namespace
