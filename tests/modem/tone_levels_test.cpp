// The tone levels through the demodulator: copy while the tones fade in
// turn, through quick fades of both, and start bits lost in a deep fade;
// and the likelihood ratio of a bit where, at a strong signal, what a
// filter passes of the other tone is most of its power while its own tone
// is off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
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
#include "modem/soft_bits.h"
#include "modem/tone_levels.h"
#include "support/edit_distance.h"
#include "support/ita2_text.h"

namespace {

using namespace modem_copy;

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

// --- the likelihood against the leakage ------------------------------------------------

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
  modem::ToneLevels levels{modem::LevelsTuning{}};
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

TEST(ToneLevels, AToneDeepInAFadeIsThereAboveTheNoiseNotTheLeakage) {
  // Where the leakage is most of what an off filter passes, a tone 20 dB
  // down in a fade is still a tone, and the noise alone is none: against
  // all of the off filter's power as noise, a fade of 18 dB read as the
  // carrier gone (characters in the deep fades were dropped as noise).
  modem::SoftBits bits(22, modem::LevelsTuning{});
  bits.levels().guess(1.0, kNoise);
  std::mt19937 fade(8);
  std::exponential_distribution<double> rayleigh(1.0);
  learn_bits(bits.levels(), 3000, [&](int) { return rayleigh(fade); }, 9);
  ASSERT_LT(bits.levels().true_noise(), 0.1 * bits.levels().noise_power());
  const float faded = 0.1f;  // 20 dB down
  for (int i = 0; i < 30; ++i) bits.push({faded, 0.0f}, {static_cast<float>(std::sqrt(kLeak)) * faded, 0.0f});
  const int64_t tone = bits.newest() * modem::SoftBits::kOne;
  EXPECT_FALSE(bits.carrier_gone(tone));
  EXPECT_FALSE(bits.tone_present(tone, false));
  const float noise = static_cast<float>(std::sqrt(kNoise));
  for (int i = 0; i < 30; ++i) bits.push({noise, 0.0f}, {0.0f, noise});
  const int64_t after = bits.newest() * modem::SoftBits::kOne;
  EXPECT_TRUE(bits.carrier_gone(after));
  EXPECT_FALSE(bits.tone_present(after, false));
  // Where a start bit is looked for, a tone is weighed against all the
  // noise, the leakage included: what rings on in the space filter as a
  // strong carrier goes (22 dB below it, above the noise beside the leakage
  // but within the leakage) is no space tone to start a frame on; taken for
  // one, a false character followed the text.
  const float ringing = static_cast<float>(std::sqrt(1.5 * kLeak));
  for (int i = 0; i < 3; ++i) bits.push({noise, 0.0f}, {ringing, 0.0f});
  EXPECT_FALSE(bits.tone_present(bits.newest() * modem::SoftBits::kOne, false));
}

TEST(ToneLevels, WithoutFadingAllOfTheOffFilterIsNoise) {
  // A steady tone cannot tell leakage from noise: all of it is weighed as
  // noise, as before any leakage was measured.
  modem::ToneLevels levels{modem::LevelsTuning{}};
  levels.guess(1.0, kNoise);
  learn_bits(levels, 3000, [](int) { return 1.0; }, 7);
  EXPECT_LT(levels.leakage(), 0.1 * kLeak);
  EXPECT_GT(levels.true_noise(), 0.5 * levels.noise_power());
}

}  // namespace
