#include "modem/tone_levels.h"

#include <algorithm>
#include <cmath>

namespace modem {

// Polynomial approximations of Abramowitz and Stegun 9.8.1 and 9.8.2.
float log_i0(float x) {
  x = std::fabs(x);
  if (x < 3.75f) {
    const float t = (x / 3.75f) * (x / 3.75f);
    return std::log(1.0f + t * (3.5156229f + t * (3.0899424f + t * (1.2067492f +
                    t * (0.2659732f + t * (0.0360768f + t * 0.0045813f))))));
  }
  const float t = 3.75f / x;
  const float p = 0.39894228f + t * (0.01328592f + t * (0.00225319f + t * (-0.00157565f +
                  t * (0.00916281f + t * (-0.02057706f + t * (0.02635537f +
                  t * (-0.01647633f + t * 0.00392377f)))))));
  return x + std::log(p / std::sqrt(x));
}

void ToneLevels::learn(double rm, double rs, bool mark) {
  // One noise level for both filters (they are alike), learnt from whichever
  // tone was off.  Idle mark then teaches it from the space filter, and a
  // rare wrong space decision cannot swamp it.
  if (mark) {
    mark_on_ += tuning_.learn_on * (rm * rm - mark_on_);
    noise_ += tuning_.learn_noise * (rs * rs - noise_);
  } else {
    space_on_ += tuning_.learn_on * (rs * rs - space_on_);
    noise_ += tuning_.learn_noise * (rm * rm - noise_);
  }
  changed_ = true;
  ++learnt_;
}

void ToneLevels::commit() {
  if (!changed_) return;
  changed_ = false;
  refresh();
}

void ToneLevels::guess(double on_power, double noise_power) {
  mark_on_ = space_on_ = on_power;
  noise_ = noise_power;
  learnt_ = 0;
  refresh();
}

void ToneLevels::refresh() {
  noise_f_ = static_cast<float>(std::max(noise_, 1e-14 + 1e-7 * std::max(mark_on_, space_on_)));
  ++generation_;
}

float ToneLevels::on_amplitude2(float measured_level, bool mark) const {
  // The levels measured around the bit follow fading as it happens, but
  // they are noisy where the signal is weak: there each tone leans on its
  // level learnt slowly from decisions, by how far above the noise that is,
  // and wholly where nothing was measured.
  const float n = noise_f_;
  const float learnt = static_cast<float>(mark ? mark_on_ : space_on_);
  float level = learnt;
  if (measured_level >= 0.0f) {
    const float snr = std::max(0.0f, learnt - n) / n;
    const float w = snr / (snr + tuning_.local_snr);
    level = w * measured_level + (1.0f - w) * learnt;
  }
  return std::max(level - n, 0.01f * n);
}

float ToneLevels::llr(float rm, float rs, float mark_level, float space_level) const {
  const float n = noise_f_;
  float am2 = on_amplitude2(mark_level, true);
  float as2 = on_amplitude2(space_level, false);
  // Where the two tones' levels are alike (no more than one of them faded
  // a little), a bit far weaker in both filters than the weaker tone where
  // it is on lies in a fade of both: there the levels are those of the
  // fade, scaled down together to the bit's own power.  Else a tone
  // measured louder than the other, by chance in fading quick beside the
  // window the levels are measured over, decides the bits in a deep fade
  // by that difference alone (10 Hz flutter printed a character in five
  // wrong at every SNR).  Only a shortfall beyond the noise's own spread
  // counts, and not where one tone is far weaker than the other: there a
  // bit with little in either filter is that tone's.
  const float weaker = std::min(am2, as2);
  const float total = rm * rm + rs * rs - 2.0f * n;
  const float share = (total + tuning_.shortfall * std::sqrt(2.0f * weaker * n + 2.0f * n * n)) / weaker;
  if (share < 1.0f && std::max(am2, as2) < tuning_.alike * weaker) {
    const float scale = std::max(share, n / std::max(am2, as2));
    am2 *= scale;
    as2 *= scale;
  }
  return log_i0(2.0f * std::sqrt(am2) * rm / n) - am2 / n - log_i0(2.0f * std::sqrt(as2) * rs / n) + as2 / n;
}

}  // namespace modem
