// The tuning aid's spectrum: a tone or an RTTY signal at a known offset from
// the set tones is found within 3 Hz; noise alone is no signal.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "modem/modulator.h"
#include "modem/spectrum.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<float> tone(int rate, double hz, double seconds, float amplitude = 0.3f) {
  std::vector<float> out(static_cast<size_t>(rate * seconds));
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = amplitude * static_cast<float>(std::sin(2.0 * kPi * hz * i / rate));
  return out;
}

// The fixed seed gives the same noise on every run with a given library, so a failure can be
// repeated.
void add_noise(std::vector<float>& samples, float rms, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, rms);
  for (float& s : samples) s += noise(rng);
}

// Random characters from the modulator, tones as given.
std::vector<float> rtty(const modem::ModemSettings& s, double seconds) {
  modem::Modulator mod(s, 0.3f);
  std::mt19937 rng(7);
  std::vector<float> out(static_cast<size_t>(s.sample_rate * seconds));
  const size_t block = static_cast<size_t>(s.sample_rate / 10);
  // Topping up to four codes before each tenth of a second keeps the modulator from falling idle,
  // since one character lasts about 165 ms at 45.45 baud.
  for (size_t at = 0; at < out.size(); at += block) {
    while (mod.queued() < 4) mod.send(static_cast<uint8_t>(rng() % 32));
    // The last block may be short: at 11025 Hz, 3 s is 33075 samples, or 30 blocks of 1102 and 15
    // left over. The minimum keeps the write inside the buffer.
    mod.generate(out.data() + at, std::min(block, out.size() - at));
  }
  return out;
}

struct OffsetCase {
  int rate;
  float offset_hz;
};

class SpectrumOffset : public ::testing::TestWithParam<OffsetCase> {};

// With no space tone the reading is ambiguous: 2162 Hz is 37 Hz above the mark but also 133 Hz
// below the space. The estimate must take it as the mark.
TEST_P(SpectrumOffset, LoneMarkToneIsFoundWithinThreeHertz) {
  const OffsetCase c = GetParam();
  modem::Spectrum spectrum(c.rate);
  std::vector<float> in = tone(c.rate, 2125.0 + c.offset_hz, 2.0);
  add_noise(in, 0.01f, 1);
  spectrum.process(in.data(), in.size());
  modem::OffsetEstimate e = spectrum.offset(2125, 2295, 150);
  ASSERT_TRUE(e.found);
  EXPECT_NEAR(e.offset_hz, c.offset_hz, 3.0f);
}

TEST_P(SpectrumOffset, RttySignalIsFoundWithinThreeHertz) {
  const OffsetCase c = GetParam();
  modem::ModemSettings s;
  s.sample_rate = c.rate;
  // Only the mark is set. The space tone follows by the default shift, so both tones move
  // together, as with a mistuned sender.
  s.mark_hz = 2125 + static_cast<int>(c.offset_hz);
  std::vector<float> in = rtty(s, 3.0);
  add_noise(in, 0.02f, 2);
  modem::Spectrum spectrum(c.rate);
  spectrum.process(in.data(), in.size());
  modem::OffsetEstimate e = spectrum.offset(2125, 2295, 150);
  ASSERT_TRUE(e.found);
  EXPECT_NEAR(e.offset_hz, c.offset_hz, 3.0f);
}

// Offsets on both sides of zero, at rates from 8000 to 48000 Hz, so that an error in sign or in
// scaling by the rate shows up.
INSTANTIATE_TEST_SUITE_P(RatesAndOffsets, SpectrumOffset,
                         ::testing::Values(OffsetCase{48000, 0}, OffsetCase{48000, 37},
                                           OffsetCase{48000, -52}, OffsetCase{44100, 13},
                                           OffsetCase{11025, -8}, OffsetCase{8000, 61},
                                           OffsetCase{8000, -23}));

TEST(Spectrum, NoiseAloneIsNoSignal) {
  modem::Spectrum spectrum(48000);
  std::vector<float> in(96000, 0.0f);
  add_noise(in, 0.05f, 3);
  spectrum.process(in.data(), in.size());
  EXPECT_FALSE(spectrum.offset(2125, 2295, 150).found);
}

TEST(Spectrum, BandColumnsPutTheToneUnderItsColumn) {
  modem::Spectrum spectrum(48000);
  std::vector<float> in = tone(48000, 1710.0, 0.5);
  spectrum.process(in.data(), in.size());
  // The band levels below are read from finished frames, so half a second of input must have
  // produced some.
  EXPECT_GE(spectrum.frames(), 2);
  float columns[80];
  spectrum.band_db(1000, 3000, 80, columns);
  int loudest = 0;
  for (int c = 1; c < 80; ++c)
    if (columns[c] > columns[loudest]) loudest = c;
  // Eighty columns over 2000 Hz are 25 Hz wide, and the integer division 710 / 25 gives column 28.
  EXPECT_EQ(loudest, (1710 - 1000) / 25);
  // The level is relative to a sine of amplitude 1, so 0.3 reads about -10.5 dB.
  EXPECT_NEAR(columns[loudest], 20 * std::log10(0.3), 1.5);   // a 0.3 sine
  // Column 10 begins at 1250 Hz, 460 Hz below the tone, and must show hardly any of its energy
  // leaking across.
  EXPECT_LT(columns[10], columns[loudest] - 40);
}

}  // namespace
