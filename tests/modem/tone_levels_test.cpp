// The likelihood ratio of a bit: at a strong signal what a filter passes
// of the other tone, not the noise, is most of its power while its own tone
// is off, and a bit in a fade is weighed against the noise alone.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

#include "modem/tone_levels.h"

namespace {

constexpr double kLeak = 0.004;    // the off filter passes the tone sent 24 dB down
constexpr double kNoise = 1e-5;    // the noise, 50 dB below the tone's mean power

// Decisions on bits of random tones, each at power `power(i)`, with the
// other filter passing the leakage and the noise.
template <class Power>
void learn_bits(modem::ToneLevels& levels, int count, Power power, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0.0, std::sqrt(kNoise / 2.0));
  std::uniform_real_distribution<double> turn(0.0, 2.0 * M_PI);
  for (int i = 0; i < count; ++i) {
    const double a = std::sqrt(power(i));
    const std::complex<double> on = a + std::complex<double>(gauss(rng), gauss(rng));
    const std::complex<double> off =
        std::polar(std::sqrt(kLeak) * a, turn(rng)) + std::complex<double>(gauss(rng), gauss(rng));
    const bool mark = (rng() & 1u) != 0;
    levels.learn(std::abs(mark ? on : off), std::abs(mark ? off : on), mark);
    if (i % 8 == 7) levels.commit();
  }
  levels.commit();
}

TEST(ToneLevels, ABitInAFadeIsWeighedAgainstTheNoiseNotTheLeakage) {
  // Fading spreads the tone's power from bit to bit (here exponentially,
  // as Rayleigh fading does), and the last bits lie in a fade of both
  // tones 25 dB down.  There the bit is clearly the tone in its filter:
  // weighed against the leakage learnt as noise it read as doubtful as at
  // the weakest copy (an llr of about 3), and the whole frame decided it.
  modem::ToneLevels levels;
  levels.guess(1.0, kNoise);
  std::mt19937 fade(5);
  std::exponential_distribution<double> rayleigh(1.0);
  constexpr double kFade = 0.003;
  learn_bits(levels, 3000, [&](int i) { return i < 2980 ? rayleigh(fade) : kFade; }, 6);
  EXPECT_NEAR(levels.leakage(), kLeak, 0.3 * kLeak);
  EXPECT_LT(levels.true_noise(), 0.1 * levels.noise_power());

  const float level = static_cast<float>(kFade + kNoise);
  const float on = static_cast<float>(std::sqrt(kFade));
  const float off = static_cast<float>(std::sqrt(kLeak * kFade));
  EXPECT_GT(levels.llr(on, off, level, level), 20.0f);
  EXPECT_LT(levels.llr(off, on, level, level), -20.0f);
}

TEST(ToneLevels, WithoutFadingAllOfTheOffFilterIsNoise) {
  // A steady tone cannot tell leakage from noise: all of it is weighed as
  // noise, as before any leakage was measured.
  modem::ToneLevels levels;
  levels.guess(1.0, kNoise);
  learn_bits(levels, 3000, [](int) { return 1.0; }, 7);
  EXPECT_LT(levels.leakage(), 0.1 * kLeak);
  EXPECT_GT(levels.true_noise(), 0.5 * levels.noise_power());
}

}  // namespace
