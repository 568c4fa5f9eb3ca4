// The noise blanker with one tone far below the other: the stronger tone
// is no click, and a click is still one.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "modem/noise_blanker.h"
#include "modem/signals.h"

namespace {

constexpr int kRate = 8000;

// Random bits at 45.45 baud, the mark tone 20 dB below the space tone, white
// noise 20 dB below the space tone in 3000 Hz.
std::vector<float> mark_down_20_db(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<float> x;
  double theta = 0.0;
  for (int b = 0; b < 2000; ++b) {
    const bool mark = (rng() & 1u) != 0;
    for (int i = 0; i < 176; ++i) {
      x.push_back(static_cast<float>((mark ? 0.01 : 0.1) * std::sin(theta)));
      theta = std::fmod(theta + 2.0 * M_PI * (mark ? 2125.0 : 2295.0) / kRate, 2.0 * M_PI);
    }
  }
  modem_signals::add_noise(x, kRate, 0.1, 20.0, seed + 1);
  return x;
}

int64_t blanked(const std::vector<float>& x) {
  modem::NoiseBlanker blanker(kRate, modem::BlankerTuning{});
  std::vector<float> out(x.size());
  blanker.process(x.data(), out.data(), x.size());
  return blanker.blanked();
}

TEST(NoiseBlanker, TheStrongerToneAfterARunOfTheWeakerIsNoClick) {
  // Measured against the mean of the last 50 ms, the space tone after a
  // run of marks 20 dB down stood 14 dB over it: its first samples were
  // blanked as a click (250 samples here; 19 characters of a bench file).
  EXPECT_EQ(blanked(mark_down_20_db(3)), 0);
}

TEST(NoiseBlanker, ClicksAmongTheWeakerToneAreStillBlanked) {
  auto x = mark_down_20_db(5);
  for (size_t at = 4000; at + 100 < x.size(); at += 8000) modem_signals::add_click(x, kRate, at, 10.0);
  const int64_t clicks = static_cast<int64_t>((x.size() - 4100) / 8000 + 1);
  EXPECT_GE(blanked(x), clicks * 16);
}

}  // namespace
