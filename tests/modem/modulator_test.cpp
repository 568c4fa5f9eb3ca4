// The modulator's frame: start bit, five bits least significant first, one
// and a half stop bits, in whole samples and with continuous phase.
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

}  // namespace
