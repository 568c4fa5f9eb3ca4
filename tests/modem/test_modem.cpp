// The software terminal unit's modulator and demodulator, end to end on sample
// buffers: clean copy at every sample rate, copy through noise, rate slop,
// mistuning and a faded tone, framing errors, and silence from noise alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "modem/baudot_text.h"
#include "modem/demodulator.h"
#include "modem/frequency_tracker.h"
#include "modem/modulator.h"
#include "modem/rate_detector.h"
#include "support/edit_distance.h"
#include "support/ita2_text.h"

namespace {

using kenbey_test::codes_of;
using modem::DecodedCode;
using modem::Demodulator;
using modem::DemodulatorOptions;
using modem::Modulator;
using modem::ModemSettings;

std::vector<uint8_t> random_codes(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> code(0, 31);
  std::vector<uint8_t> v(n);
  for (auto& c : v) c = static_cast<uint8_t>(code(rng));
  return v;
}

// Audio from our modulator: lead-in of mark, the codes back to back, a tail.
std::vector<float> modulate(const ModemSettings& s, const std::vector<uint8_t>& codes,
                            float amplitude = 0.5f) {
  Modulator mod(s, amplitude);
  std::vector<float> out;
  std::vector<float> block(s.sample_rate / 10);
  auto run = [&] {
    mod.generate(block.data(), block.size());
    out.insert(out.end(), block.begin(), block.end());
  };
  for (int i = 0; i < 5; ++i) run();
  size_t next = 0;
  while (next < codes.size() || mod.busy()) {
    while (next < codes.size() && mod.send(codes[next])) ++next;
    run();
  }
  for (int i = 0; i < 5; ++i) run();
  return out;
}

// An independent continuous-phase FSK source with a gain per tone and any bit
// pattern: one entry per half bit, true for mark.
struct ToneSource {
  double rate = 8000, baud = 45.45, mark_hz = 2125, space_hz = 2295;
  double mark_gain = 0.5, space_gain = 0.5;
  int per_bit = 2;  // entries of the pattern a bit
  // How the phase goes on at a shift: continuously, as from two free-running
  // oscillators keyed in turn, or anywhere (a random jump).
  enum class Phase { continuous, two_oscillators, jumps } phase_rule = Phase::continuous;
  std::vector<float> render(const std::vector<bool>& halves) const {
    const double half_s = 1.0 / (per_bit * baud);
    const size_t n = static_cast<size_t>(halves.size() * half_s * rate);
    std::vector<float> out(n);
    double phase = 0.0, mark_phase = 0.0, space_phase = 2.0;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> anywhere(0.0, 2.0 * M_PI);
    for (size_t i = 0; i < n; ++i) {
      const size_t h = std::min(halves.size() - 1, static_cast<size_t>(i / rate / half_s));
      if (phase_rule == Phase::jumps && h > 0 && halves[h] != halves[h - 1] &&
          static_cast<size_t>((i - 1) / rate / half_s) != h)
        phase = anywhere(rng);
      const double p = phase_rule == Phase::two_oscillators ? (halves[h] ? mark_phase : space_phase) : phase;
      out[i] = static_cast<float>((halves[h] ? mark_gain : space_gain) * std::sin(p));
      phase = std::fmod(phase + 2.0 * M_PI * (halves[h] ? mark_hz : space_hz) / rate, 2.0 * M_PI);
      mark_phase = std::fmod(mark_phase + 2.0 * M_PI * mark_hz / rate, 2.0 * M_PI);
      space_phase = std::fmod(space_phase + 2.0 * M_PI * space_hz / rate, 2.0 * M_PI);
    }
    return out;
  }
  // Frames with 1.5 stop bits, back to back.  A code whose index is in
  // bad_stops gets its stop bits as space, then mark for three bits.
  static std::vector<bool> frames(const std::vector<uint8_t>& codes, std::vector<size_t> bad_stops = {}) {
    std::vector<bool> h(40, true);
    for (size_t k = 0; k < codes.size(); ++k) {
      const bool bad = std::find(bad_stops.begin(), bad_stops.end(), k) != bad_stops.end();
      h.insert(h.end(), 2, false);
      for (int i = 0; i < 5; ++i) h.insert(h.end(), 2, ((codes[k] >> i) & 1) != 0);
      h.insert(h.end(), 3, !bad);
      if (bad) h.insert(h.end(), 6, true);
    }
    h.insert(h.end(), 40, true);
    return h;
  }
  // Frames at per_bit entries a bit, each code's stop bits and the mark
  // after them (before the next start bit) lasting stop(k) entries.
  static std::vector<bool> frames(const std::vector<uint8_t>& codes, int per_bit,
                                  const std::function<int(size_t)>& stop) {
    std::vector<bool> h(20 * per_bit, true);
    for (size_t k = 0; k < codes.size(); ++k) {
      h.insert(h.end(), per_bit, false);
      for (int i = 0; i < 5; ++i) h.insert(h.end(), per_bit, ((codes[k] >> i) & 1) != 0);
      h.insert(h.end(), stop(k), true);
    }
    h.insert(h.end(), 20 * per_bit, true);
    return h;
  }
};

// White Gaussian noise for a signal-to-noise ratio in 3000 Hz, given the
// signal's amplitude.
void add_noise(std::vector<float>& x, double rate, double amplitude, double snr_db, unsigned seed) {
  const double sigma = std::sqrt(amplitude * amplitude / 2.0 / std::pow(10.0, snr_db / 10.0) * rate / 6000.0);
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> g(0.0, sigma);
  for (auto& v : x) v += static_cast<float>(g(rng));
}

std::vector<DecodedCode> demodulate(const ModemSettings& s, const std::vector<float>& audio,
                                    const DemodulatorOptions& o = {}) {
  Demodulator dem(s, o);
  std::vector<DecodedCode> out;
  for (size_t i = 0; i < audio.size(); i += 1000) {
    dem.process(audio.data() + i, std::min<size_t>(1000, audio.size() - i));
    for (DecodedCode d; dem.take(d);) out.push_back(d);
  }
  dem.finish();
  for (DecodedCode d; dem.take(d);) out.push_back(d);
  return out;
}

std::vector<uint8_t> just_codes(const std::vector<DecodedCode>& d) {
  std::vector<uint8_t> v;
  for (const auto& c : d) v.push_back(c.code);
  return v;
}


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

// --- the modulator's frame -----------------------------------------------------

// Which tone is stronger over [from, from + len) samples: true for mark.
bool mark_at(const std::vector<float>& x, const ModemSettings& s, size_t from, size_t len) {
  auto power = [&](double hz) {
    double re = 0, im = 0;
    for (size_t i = from; i < from + len; ++i) {
      re += x[i] * std::cos(2 * M_PI * hz * i / s.sample_rate);
      im += x[i] * std::sin(2 * M_PI * hz * i / s.sample_rate);
    }
    return re * re + im * im;
  };
  return power(s.mark_tone_hz()) > power(s.space_tone_hz());
}

TEST(Modulator, FrameIsStartFiveBitsLsbFirstAndOneAndAHalfStops) {
  ModemSettings s;
  s.sample_rate = 48000;
  Modulator mod(s);
  std::vector<float> x(48000);
  mod.generate(x.data(), 4800);  // idle: mark
  mod.send(0x19);                // B: 1 0 0 1 1, first bit first
  mod.generate(x.data() + 4800, x.size() - 4800);
  const double bit = 48000 / 45.45;
  auto in_bit = [&](double b) {  // the middle half of bit b after the frame start
    return mark_at(x, s, static_cast<size_t>(4800 + (b + 0.25) * bit), static_cast<size_t>(bit / 2));
  };
  EXPECT_TRUE(mark_at(x, s, 1000, 2000));
  const bool expected[] = {false, true, false, false, true, true, true};  // start, data, stop
  for (int b = 0; b < 7; ++b) EXPECT_EQ(in_bit(b), expected[b]) << "bit " << b;
  // The half stop bit, then idle mark.
  EXPECT_TRUE(mark_at(x, s, static_cast<size_t>(4800 + 7.05 * bit), static_cast<size_t>(bit * 0.4)));
}

TEST(Modulator, CharactersLastSevenAndAHalfBitsCountedInWholeSamples) {
  for (int rate : {8000, 11025, 48000}) {
    ModemSettings s;
    s.sample_rate = rate;
    Modulator mod(s);
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(mod.send(static_cast<uint8_t>(i)));
    float sample;
    int64_t n = 0;
    while (mod.busy()) {
      mod.generate(&sample, 1);
      ++n;
    }
    // 200 x 7.5 bits at 45.45 baud, within a sample: no drift from rounding.
    const double exact = 200 * 7.5 * rate / 45.45;
    EXPECT_LE(std::fabs(n - exact), 1.0) << rate;
  }
}

TEST(Modulator, PhaseIsContinuousAcrossToneChanges) {
  ModemSettings s;
  s.sample_rate = 8000;
  Modulator mod(s, 0.5f);
  for (uint8_t c : random_codes(20, 9)) mod.send(c);
  std::vector<float> x(8000 * 4);
  mod.generate(x.data(), x.size());
  // A jump in phase would show as a step larger than the steepest slope.
  const double max_step = 0.5 * 2 * M_PI * 2295 / 8000 * 1.01;
  for (size_t i = 1; i < x.size(); ++i) ASSERT_LE(std::fabs(x[i] - x[i - 1]), max_step) << i;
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

TEST(Demodulator, ASenderAtAnotherRatePrintsNothingAndIsSeenAtItsRate) {
  // Frames read at 45.45 baud from a sender at 50 or 75 are made of
  // nothing; the tuning says which rate it is.  One at 45.45 is seen so.
  for (double baud : {50.0, 75.0, 45.45}) {
    ToneSource src;
    src.baud = baud;
    src.mark_gain = src.space_gain = 0.1;
    auto audio = src.render(ToneSource::frames(random_codes(150, 23)));
    add_noise(audio, src.rate, 0.1, 10.0, 24);
    Demodulator dem(ModemSettings{8000});
    size_t printed = 0;
    int seen = 0;
    bool other = false;
    for (size_t i = 0; i < audio.size(); i += 1000) {
      dem.process(audio.data() + i, std::min<size_t>(1000, audio.size() - i));
      for (DecodedCode d; dem.take(d);) ++printed;
      if (const auto t = dem.tuning(); t.baud_centi_seen != 0) seen = t.baud_centi_seen, other = t.other_rate;
    }
    dem.finish();
    for (DecodedCode d; dem.take(d);) ++printed;
    EXPECT_EQ(seen, static_cast<int>(std::lround(baud * 100))) << baud << " baud";
    EXPECT_EQ(other, baud != 45.45) << baud << " baud";
    if (baud != 45.45) EXPECT_EQ(printed, 0u) << baud << " baud";
    else EXPECT_EQ(printed, 150u);
  }
}

TEST(RateDetector, ARateSeenIsForgottenWhenTheCopyGrowsTooWeakToSeeAny) {
  // Seen once (by chance, at the start of a weak sender, or a real other
  // sender), a rate must not stand for good where no rate adds up any more:
  // a receiver set for 45.45 baud would print nothing of a sender it could
  // copy (one with two stop bits at -7 dB was silenced for a whole file).
  constexpr double kDecimated = 1000.0;
  modem::RateDetector rate(kDecimated, modem::RateTuning{});
  std::mt19937 random(3);
  const double bit_s = 1.0 / 56.88;
  bool mark = true;
  double next_change = 0.0;
  for (int k = 0; k < 4000; ++k) {   // 4 s of a clean 56.88-baud sender
    const double t = k / kDecimated;
    if (t >= next_change) {
      mark = random() % 2 == 0;
      next_change += bit_s * (1 + random() % 3);
    }
    rate.push(mark ? 1.0f : 0.0f, mark ? 0.0f : 1.0f, true);
  }
  ASSERT_EQ(rate.baud_centi(), 5688);
  std::exponential_distribution<float> noise(1.0f);
  for (int k = 0; k < 8000; ++k) rate.push(noise(random), noise(random), true);   // 8 s of weak copy
  EXPECT_EQ(rate.baud_centi(), 0);
}

TEST(Demodulator, ASenderWithOneToneFarDownIsNotTakenForAnotherRate) {
  // With the space tone 25 dB below the mark (a deep fade of one tone) the
  // envelopes cross late where the mark goes and early where it comes back:
  // taken together the crossings fit no rate's grid, or another's.  Never
  // seen at another rate, it copies.
  ToneSource src;
  src.mark_gain = 0.1;
  src.space_gain = 0.1 * std::pow(10.0, -25.0 / 20.0);
  const auto sent = random_codes(150, 25);
  auto audio = src.render(ToneSource::frames(sent));
  add_noise(audio, src.rate, 0.1, 20.0, 26);
  Demodulator dem(ModemSettings{8000});
  std::vector<uint8_t> got;
  bool other = false;
  for (size_t i = 0; i < audio.size(); i += 1000) {
    dem.process(audio.data() + i, std::min<size_t>(1000, audio.size() - i));
    for (DecodedCode d; dem.take(d);) got.push_back(d.code);
    const auto t = dem.tuning();
    other = other || (t.baud_centi_seen != 0 && t.baud_centi_seen != 4545);
  }
  dem.finish();
  for (DecodedCode d; dem.take(d);) got.push_back(d.code);
  EXPECT_FALSE(other);
  EXPECT_LE(kenbey_test::edit_distance(got, sent), 3u) << got.size() << " codes";
}

TEST(Demodulator, IdleMarkAndSilenceGiveNothing) {
  ToneSource src;
  EXPECT_TRUE(demodulate(ModemSettings{8000}, src.render(std::vector<bool>(2000, true))).empty());
  EXPECT_TRUE(demodulate(ModemSettings{8000}, std::vector<float>(8000 * 10, 0.0f)).empty());
}

TEST(Demodulator, IdleMarkBetweenCharactersStaysQuietInNoise) {
  // Characters one at a time with two seconds of mark between them, as when
  // an operator types: the idle carrier must not read as characters.
  ToneSource src;
  src.mark_gain = src.space_gain = 0.1;
  const auto sent = random_codes(60, 3);
  std::vector<bool> h(40, true);
  for (uint8_t c : sent) {
    h.insert(h.end(), 2, false);
    for (int i = 0; i < 5; ++i) h.insert(h.end(), 2, ((c >> i) & 1) != 0);
    h.insert(h.end(), 183, true);
  }
  auto audio = src.render(h);
  add_noise(audio, 8000, 0.1, -6.0, 4);
  const auto got = just_codes(demodulate(ModemSettings{8000}, audio));
  EXPECT_LE(kenbey_test::edit_distance(got, sent), 8u) << got.size() << " codes";
}

TEST(Demodulator, SquelchKeepsNoiseFromPrinting) {
  std::vector<float> noise(8000 * 120, 0.0f);
  add_noise(noise, 8000, 0.1, 0.0, 77);
  EXPECT_LE(demodulate(ModemSettings{8000}, noise).size(), 2u);
}

TEST(Demodulator, SignalAfterNoiseIsCopiedOnceTheSquelchOpens) {
  ModemSettings s;
  s.sample_rate = 8000;
  std::vector<float> audio(8000 * 20, 0.0f);
  const auto sent = random_codes(100, 5);
  const auto sig = modulate(s, sent, 0.1f);
  audio.insert(audio.end(), sig.begin(), sig.end());
  add_noise(audio, 8000, 0.1, 0.0, 6);
  const auto got = just_codes(demodulate(s, audio));
  // A few codes may be lost while the squelch opens, none made up in the noise.
  EXPECT_LE(kenbey_test::edit_distance(got, sent), 6u);
}

TEST(Demodulator, DigitalSilenceAfterASignalClosesTheSquelch) {
  // A file or a pipe that goes quiet gives zeros (or a last bit of dither),
  // no noise: the contrast must fall and the squelch close all the same, and
  // a signal after the silence is copied again.
  struct Case {
    const char* silence;
    float dither;   // peak, in 16-bit steps
    float level;    // the signal's amplitude
  } cases[] = {{"zeros", 0.0f, 0.5f},
               {"one step of dither", 1.0f, 0.5f},
               {"one step of dither after a weak signal", 1.0f, 0.01f}};
  ModemSettings s;
  s.sample_rate = 8000;
  for (const Case& c : cases) {
    const auto first = random_codes(30, 41);
    const auto second = random_codes(30, 42);
    std::vector<float> audio = modulate(s, first, c.level);
    const size_t silence_at = audio.size();
    audio.resize(audio.size() + 8000 * 3, 0.0f);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> step(-c.dither / 32768.0f, c.dither / 32768.0f);
    for (size_t i = silence_at; i < audio.size(); ++i) audio[i] = std::round(step(rng) * 32768.0f) / 32768.0f;

    Demodulator dem(s);
    std::vector<DecodedCode> got;
    dem.process(audio.data(), audio.size());
    for (DecodedCode d; dem.take(d);) got.push_back(d);
    const auto quiet = dem.tuning();
    EXPECT_FALSE(quiet.squelch_open) << c.silence;
    EXPECT_LT(quiet.contrast_db, 6.0f) << c.silence << ": Q falls to what noise shows";
    const size_t first_got = got.size();

    const auto again = modulate(s, second, c.level);
    dem.process(again.data(), again.size());
    dem.finish();
    for (DecodedCode d; dem.take(d);) got.push_back(d);
    std::vector<uint8_t> sent = first;
    sent.insert(sent.end(), second.begin(), second.end());
    EXPECT_LE(kenbey_test::edit_distance(just_codes(got), sent), 4u) << c.silence << ": " << first_got << " then " << got.size();
  }
}

TEST(FrequencyTracker, ACarrierComingUpAtTheEndOfABlockMovesNothing) {
  // After digital silence, a carrier that starts in the last samples of a
  // spectrum block shows there only as a thin spread over the band: the
  // tracking must wait for the block that sees its tones, not jump.
  const ModemSettings s{8000};
  const double rate = 1000.0, mark_hz = -s.shift_hz / 2.0;
  for (int tail : {4, 8, 16, 24, 32}) {
    modem::FrequencyTracker afc(s, rate, 60, modem::AfcTuning{});
    std::vector<std::complex<float>> z(256 * 3, 0.0f);
    for (int i = 0; i < tail; ++i) {
      const size_t k = z.size() - tail + i;
      z[k] = std::polar(0.25f, static_cast<float>(2.0 * M_PI * mark_hz * k / rate));
    }
    for (auto v : z) afc.push(v);
    EXPECT_EQ(afc.offset_hz(), 0.0) << tail << " samples";
  }
}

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

// --- fading and clicks ----------------------------------------------------------------

// The codes' frames as continuous-phase tones of amplitude 0.1, each tone
// as many dB down as `db_down(t, mark)` says at t seconds.
std::vector<float> faded_tones(const std::vector<uint8_t>& sent,
                               const std::function<double(double, bool)>& db_down) {
  const auto halves = ToneSource::frames(sent);
  ToneSource src;
  const double half_s = 1.0 / (2.0 * src.baud);
  std::vector<float> audio;
  double phase = 0.0;
  for (size_t i = 0; i < static_cast<size_t>(halves.size() * half_s * src.rate); ++i) {
    const double t = i / src.rate;
    const bool mark = halves[std::min(halves.size() - 1, static_cast<size_t>(t / half_s))];
    audio.push_back(static_cast<float>(0.1 * std::pow(10.0, db_down(t, mark) / 20.0) * std::sin(phase)));
    phase = std::fmod(phase + 2.0 * M_PI * (mark ? src.mark_hz : src.space_hz) / src.rate, 2.0 * M_PI);
  }
  return audio;
}

TEST(Demodulator, CopiesWhileTheTonesFadeInTurn) {
  // Selective fading as on an HF path: each tone in turn 30 dB down and
  // back, the two a second apart, faster than slowly learnt levels follow
  // (they lost two thirds of the characters here).
  const auto sent = random_codes(300, 41);
  auto audio = faded_tones(sent, [](double t, bool mark) {
    const double depth = 0.5 - 0.5 * std::cos(2.0 * M_PI * t / 2.0);  // 0 to 1 and back every two seconds
    return -30.0 * (mark ? depth : 1.0 - depth);
  });
  add_noise(audio, ToneSource{}.rate, 0.1, 15.0, 42);
  const auto got = just_codes(demodulate(ModemSettings{8000}, audio));
  EXPECT_LE(kenbey_test::edit_distance(got, sent), 12u) << got.size() << " codes";
}

TEST(Demodulator, CopiesThroughQuickFadesOfBothTones) {
  // Both tones fading together into a null five times a second, far above
  // the noise: the levels measured over the bits around a null are those
  // either side of it, and a tone measured louder than the other there by
  // chance decided the bits in the null (a character in three went).
  ModemSettings s;
  s.sample_rate = 8000;
  const auto sent = random_codes(300, 61);
  auto audio = modulate(s, sent, 0.1f);
  for (size_t i = 0; i < audio.size(); ++i)
    audio[i] *= static_cast<float>(1.4 * std::fabs(std::sin(M_PI * 5.0 * static_cast<double>(i) / 8000.0)));
  add_noise(audio, 8000, 0.1, 30.0, 62);
  const auto got = just_codes(demodulate(s, audio));
  EXPECT_LE(kenbey_test::edit_distance(got, sent), 15u) << got.size() << " codes";
}

TEST(Demodulator, StartBitsLostInADeepFadeOfTheSpaceToneArePlacedWhereExpected) {
  // The space tone alone fading 0 to 30 dB down and back every 4 s, at
  // 5 dB: the start bits deep in a fade have no edge to wait for, only the
  // run of characters before them to place them by (waiting for the edge
  // lost 9 characters of these).
  const auto sent = random_codes(200, 64);
  auto audio = faded_tones(sent, [](double t, bool mark) {
    return mark ? 0.0 : -15.0 + 15.0 * std::cos(2.0 * M_PI * (t + 2.8) / 4.0);
  });
  add_noise(audio, ToneSource{}.rate, 0.1, 5.0, 74);
  const auto got = just_codes(demodulate(ModemSettings{8000}, audio));
  EXPECT_LE(kenbey_test::edit_distance(got, sent), 1u) << got.size() << " codes";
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

}  // namespace
