// The noise blanker with one tone far below the other: the stronger tone
// is no click, and a click is still one; and runs taken at once blank as
// the samples taken one by one do.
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

struct Blanked {
  std::vector<float> out;
  int64_t count = 0;
};

// The input in blocks of `block` samples: one at a time, no run is taken at once.
Blanked blank_in_blocks(const std::vector<float>& x, int rate, size_t block) {
  modem::NoiseBlanker blanker(rate, modem::BlankerTuning{});
  Blanked b{std::vector<float>(x.size()), 0};
  for (size_t at = 0; at < x.size(); at += block) {
    const size_t n = std::min(block, x.size() - at);
    blanker.process(x.data() + at, b.out.data() + at, n);
  }
  b.count = blanker.blanked();
  return b;
}

TEST(NoiseBlanker, RunsTakenAtOnceBlankAsSampleBySample) {
  struct Case {
    const char* name;
    int rate;
    std::vector<float> x;
    bool blanks;  // whether anything is to be blanked
  };
  std::vector<Case> cases;
  // Clicks among the weaker tone and in noise, some a few samples apart
  // (one blank), some close to where blocks end.
  auto clicks = mark_down_20_db(7);
  for (size_t at = 1000; at + 100 < clicks.size(); at += 5113) {
    modem_signals::add_click(clicks, kRate, at, 3.0);
    modem_signals::add_click(clicks, kRate, at + 9, 0.5);
  }
  cases.push_back({"clicks", kRate, clicks, true});
  // Silence, then a carrier: a "click" that goes on is the signal.
  std::vector<float> carrier(40000, 0.0f);
  for (size_t i = 12345; i < carrier.size(); ++i) carrier[i] = 0.3f * static_cast<float>(std::sin(0.7 * i));
  modem_signals::add_noise(carrier, kRate, 0.3, 30.0, 11);
  cases.push_back({"carrier after silence", kRate, carrier, false});
  // A fade: the tone falls 30 dB and comes back; clicks on the way.
  std::vector<float> fade(96000);
  for (size_t i = 0; i < fade.size(); ++i) {
    const double gain = std::pow(10.0, -1.5 * (0.5 - 0.5 * std::cos(2.0 * M_PI * i / 48000.0)));
    fade[i] = static_cast<float>(0.2 * gain * std::sin(0.9 * i));
  }
  modem_signals::add_noise(fade, 48000, 0.01, 10.0, 13);
  for (size_t at = 3000; at + 400 < fade.size(); at += 7919) modem_signals::add_click(fade, 48000, at, 2.0);
  cases.push_back({"fade at 48000 Hz", 48000, fade, true});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Blanked one = blank_in_blocks(c.x, c.rate, 1);
    EXPECT_EQ(one.count > 0, c.blanks);
    for (size_t block : {size_t{1024}, size_t{77}, c.x.size()}) {
      const Blanked quick = blank_in_blocks(c.x, c.rate, block);
      EXPECT_EQ(quick.count, one.count) << block;
      EXPECT_TRUE(quick.out == one.out) << block;
    }
  }
}

}  // namespace
