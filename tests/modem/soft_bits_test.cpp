// The tone levels SoftBits measures around each bit: in flat fading
// quicker than the window both tones' levels come from the same bits; a
// tone faded alone keeps its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "modem/signals.h"
#include "modem/soft_bits.h"
#include "support/edit_distance.h"

namespace {

constexpr int kBit = 22;  // decimated samples a bit (45.45 baud at 1000 a second)

TEST(SoftBits, RunningPeakIsTheGreatestOfTheLastLength) {
  // Across block ends, over runs that rise (each value the peak at once)
  // and fall (the oldest the peak until it leaves), and from the first
  // value on.
  for (const int length : {1, 2, 5, kBit, kBit + 1}) {
    modem::SoftBits::RunningPeak peak(length);
    std::mt19937 rng(static_cast<unsigned>(length));
    std::vector<float> pushed;
    for (int i = 0; i < 40 * length + 7; ++i) {
      const int run = (i / 17) % 3;
      const float x = run == 0   ? static_cast<float>(rng() % 1000) * 0.01f
                      : run == 1 ? static_cast<float>(i % 17)
                                 : static_cast<float>(17 - i % 17);
      pushed.push_back(i % 11 == 0 ? 0.0f : x);
      const auto from = pushed.end() - std::min<std::ptrdiff_t>(length, static_cast<std::ptrdiff_t>(pushed.size()));
      ASSERT_EQ(peak.push(pushed.back()), *std::max_element(from, pushed.end())) << "length " << length << " at " << i;
    }
  }
}

TEST(SoftBits, InFlutterBothTonesAreMeasuredOverTheSameBits) {
  // Flat Rayleigh fading with a 10 Hz Doppler spread at 20 dB: quicker
  // than the window the levels are measured over, so each tone's level
  // from its own bits came from other moments of the fade than the
  // other's, and in the fades the difference decided the bits (18 of
  // these 600 wrong).
  modem::ModemSettings s;
  s.sample_rate = 8000;
  const auto sent = modem_signals::random_codes(600, 91);
  auto audio = modem_signals::faded_fsk(s, sent, 0.1f, 10.0, 92);
  modem_signals::add_noise(audio, 8000, 0.1, 20.0, 93);
  const auto got = modem_signals::demodulate(s, audio);
  EXPECT_LE(kenbey_test::edit_distance(got, sent), 10u) << got.size() << " codes";
}

TEST(SoftBits, AToneFadedAloneKeepsItsOwnLevel) {
  // Slow fading of the mark tone alone (10 dB down and back every four
  // seconds): each tone keeps its own level, the mark's below the space's.
  modem::SoftBits bits(kBit, modem::LevelsTuning{});
  std::mt19937 rng(9);
  for (int b = 0; b < 3000; ++b) {
    const bool mark = (rng() & 1u) != 0;
    for (int i = 0; i < kBit; ++i) {
      const double t = static_cast<double>(bits.newest() + 1) / 1000.0;
      const float down = static_cast<float>(std::pow(10.0, -0.25 * (1.0 - std::cos(M_PI * t / 2.0))));
      bits.push(mark ? down : 0.0f, mark ? 0.0f : 1.0f);
    }
  }
  // At t = 2 s of every 4 the mark is 10 dB down.
  int64_t k = bits.newest() - 6 * kBit;
  while ((k % 4000) != 2000) --k;
  const int64_t pos = k * modem::SoftBits::kOne;
  EXPECT_LT(bits.measured_level(pos, true), 0.2f * bits.measured_level(pos, false));
}

TEST(SoftBits, ASampleAheadOfItsLevelsIsWeighedByTheLearntLevels) {
  // A steady signal at 30 dB, each decision taught: a sample newer than the
  // window its levels are measured over reads about as clearly by the
  // levels learnt as it does once measured, and asking for it early leaves
  // its ratio once measured as it would have been (the early one, from
  // levels not yet measured, was kept until the levels next changed).
  auto feed = [](modem::SoftBits& bits, int count, bool teach) {
    std::mt19937 rng(static_cast<unsigned>(count));
    std::normal_distribution<float> noise(0.0f, 0.03f);
    for (int b = 0; b < count; ++b) {
      const bool mark = b % 2 == 1;
      for (int i = 0; i < kBit; ++i) {
        const modem::SoftBits::cfloat n1{noise(rng), noise(rng)}, n2{noise(rng), noise(rng)};
        bits.push(n1 + (mark ? 1.0f : 0.0f), n2 + (mark ? 0.0f : 1.0f));
      }
      if (!teach) continue;
      bits.learn((bits.newest() - kBit / 2) * modem::SoftBits::kOne, mark);
      if (b % 8 == 7) bits.levels().commit();
    }
  };
  modem::SoftBits asked(kBit, modem::LevelsTuning{}), left(kBit, modem::LevelsTuning{});
  feed(asked, 400, true);
  feed(left, 400, true);
  const int64_t mark_pos = (asked.newest() - kBit / 2) * modem::SoftBits::kOne;      // the last bit: mark
  const int64_t space_pos = (asked.newest() - 3 * kBit / 2) * modem::SoftBits::kOne;  // the one before: space
  ASSERT_LT(asked.measured_level(mark_pos, true), 0.0f) << "measured already";
  const float early_mark = asked.llr(mark_pos), early_space = asked.llr(space_pos);
  feed(asked, 12, false);
  feed(left, 12, false);
  ASSERT_GT(asked.measured_level(mark_pos, true), 0.0f);
  EXPECT_EQ(asked.llr(mark_pos), left.llr(mark_pos));
  EXPECT_EQ(asked.llr(space_pos), left.llr(space_pos));
  EXPECT_NEAR(early_mark / left.llr(mark_pos), 1.0f, 0.25f);
  EXPECT_NEAR(early_space / left.llr(space_pos), 1.0f, 0.25f);
}

TEST(SoftBits, ALoneSpaceBitInAFadeOfTheSpaceToneReadsSpace) {
  // A strong signal, the space tone 8 dB above the mark, then faded to
  // 20 dB below it while characters of mostly marks go by (a start bit and
  // seven marks): the space tone is never the stronger over the window, the
  // mark all but stays on, and the space's level learnt before the fade
  // read each start bit as mark (a character lost, for as long as the
  // level took to come down).
  modem::SoftBits bits(kBit, modem::LevelsTuning{});
  std::mt19937 rng(12);
  std::normal_distribution<float> noise(0.0f, 0.003f);
  auto bit = [&](bool mark, float space_amplitude) {
    for (int i = 0; i < kBit; ++i) {
      const modem::SoftBits::cfloat n1{noise(rng), noise(rng)}, n2{noise(rng), noise(rng)};
      bits.push(n1 + (mark ? 1.0f : 0.0f), n2 + (mark ? 0.0f : space_amplitude));
    }
    bits.learn((bits.newest() - kBit / 2) * modem::SoftBits::kOne, mark);
  };
  for (int b = 0; b < 400; ++b) {
    bit((rng() & 1u) != 0, 2.5f);
    if (b % 8 == 7) bits.levels().commit();
  }
  std::vector<int64_t> starts;
  for (int frame = 0; frame < 6; ++frame) {
    bit(false, 0.1f);
    starts.push_back((bits.newest() - kBit / 2) * modem::SoftBits::kOne);
    for (int b = 0; b < 7; ++b) bit(true, 0.1f);
    bits.levels().commit();
  }
  // The first lies within a window of the bits before the fade.
  for (size_t i = 1; i < starts.size(); ++i) {
    const int64_t pos = starts[i];
    if (!bits.available(pos, pos)) continue;
    EXPECT_LT(bits.llr(pos), 0.0f) << "start bit at " << (pos >> modem::SoftBits::kFrac);
    EXPECT_GT(bits.llr(pos + kBit * modem::SoftBits::kOne), 0.0f);
  }
}

}  // namespace
