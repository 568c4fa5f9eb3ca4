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
  const double x = mark ? rm * rm : rs * rs, y = mark ? rs * rs : rm * rm;
  x_ += tuning_.learn_leak * (x - x_);
  y_ += tuning_.learn_leak * (y - y_);
  xx_ += tuning_.learn_leak * (x * x - xx_);
  xy_ += tuning_.learn_leak * (x * y - xy_);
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
  x_ = on_power, y_ = noise_power, xx_ = on_power * on_power, xy_ = on_power * noise_power;
  learnt_ = 0;
  refresh();
}

void ToneLevels::refresh() {
  const double least = 1e-14 + 1e-7 * std::max(mark_on_, space_on_);
  noise_f_ = static_cast<float>(std::max(noise_, least));
  // Where fading spreads the on tone's power, how the off filter's follows
  // it tells the leakage from the noise; without fading it cannot, and all
  // of it is taken for noise.  The noise spreads the on tone's power too,
  // by about 2 x n + n^2, and a slope over that alone is chance (or wrong
  // decisions): the leakage is trusted by the share of the spread that
  // fading makes.
  const double spread = xx_ - x_ * x_;
  const double fading = spread - (2.0 * x_ * noise_f_ + static_cast<double>(noise_f_) * noise_f_);
  const double trust = spread > 0.0 ? std::clamp(fading / spread, 0.0, 1.0) : 0.0;
  double leak = trust > 0.0 ? trust * std::clamp((xy_ - x_ * y_) / spread, 0.0, tuning_.max_leak) : 0.0;
  // Only where the leakage is most of the off filter's power, at a strong
  // signal: at a weak one it hardly matters, and a slope found by chance
  // would only make the bits look clearer than they are.
  const double share = y_ > 0.0 ? leak * x_ / y_ : 0.0;
  const double weight = std::clamp((share - tuning_.leak_from) / (tuning_.leak_full - tuning_.leak_from), 0.0, 1.0);
  leak *= weight;
  spreading_f_ = static_cast<float>(weight) * tuning_.spreading;
  leak_f_ = static_cast<float>(leak);
  floor_f_ = static_cast<float>(std::max(noise_f_ - leak * x_, least));
  ++generation_;
}

float ToneLevels::on_amplitude2(float measured_level, bool mark) const {
  return amplitude2(measured_level, mark, noise_f_);
}

float ToneLevels::amplitude2(float measured_level, bool mark, float noise) const {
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
  return std::max(level - noise, 0.01f * noise);
}

float ToneLevels::llr(float rm, float rs, float mark_level, float space_level) const {
  const float n = noise_f_, n0 = floor_f_, leak = leak_f_;
  float am2 = amplitude2(mark_level, true, n0);
  float as2 = amplitude2(space_level, false, n0);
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
  // The tone sent passes its own filter over the noise and what the bits
  // around spread into it, a share of the stronger tone; the other filter
  // passes the noise and the leakage of the tone sent (taken as noise of
  // unknown phase).  Mark against space:
  // ln p(rm | am, on) + ln p(rs | no tone, off_m) less the same with the
  // tones exchanged; written so that without leakage it is the ratio
  // against the noise alone, to the last bit.
  const float on = n0 + spreading_f_ * std::max(am2, as2);
  const float off_m = n0 + leak * am2, off_s = n0 + leak * as2;  // the space filter, mark sent; and the reverse
  const float rm2 = rm * rm, rs2 = rs * rs;
  const float leaked = (rm2 / off_s - rm2 / on) + (rs2 / on - rs2 / off_m) + std::log(off_s / off_m);
  return log_i0(2.0f * std::sqrt(am2) * rm / on) - am2 / on - log_i0(2.0f * std::sqrt(as2) * rs / on) + as2 / on +
         leaked;
}

}  // namespace modem
