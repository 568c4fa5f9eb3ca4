// Level estimation: the power in each tone's filter while its tone is sent,
// and in either filter while its tone is not (noise), learnt slowly from the
// receiver's decisions; with the levels measured around each bit, the
// log-likelihood ratio of mark against space for the two envelopes.
#pragma once

#include <algorithm>
#include <cstdint>

#include "modem/receiver_tuning.h"

namespace modem {

// ln I0(x), of the modified Bessel function of order zero: the log-likelihood
// of a tone of known amplitude but unknown phase.
float log_i0(float x);

class ToneLevels {
 public:
  explicit ToneLevels(const LevelsTuning& tuning) : tuning_(tuning) { refresh(); }

  // A decision at envelopes rm (mark) and rs (space).
  void learn(double rm, double rs, bool mark);
  // After the decisions of a character: the ratio's constants follow them.
  void commit();
  // No signal: both tones at the louder envelope's average power, noise at
  // the weaker's, ready for a signal.
  void guess(double on_power, double noise_power);

  // ln p(envelopes | mark) - ln p(envelopes | space) for envelopes rm and
  // rs, given each tone's power where it is on as measured around the bit
  // (noise included): the levels that fading leaves there.  In a fade of
  // both tones deeper than the noise explains, both are scaled down to it.
  // At a strong signal in fading, what each filter passes of the other tone
  // is weighed under each hypothesis, not taken for noise.
  float llr(float rm, float rs, float mark_level, float space_level) const;
  // A tone's amplitude squared (noise taken off) as llr() weighs it, from
  // its level measured around a bit (negative: none measured).
  float on_amplitude2(float measured_level, bool mark) const;

  // Decisions learnt from since the levels were last guessed.
  int64_t learnt() const { return learnt_; }
  // Changes whenever the ratio's constants do.
  uint32_t generation() const { return generation_; }
  double mark_power() const { return mark_on_; }
  double space_power() const { return space_on_; }
  double noise_power() const { return noise_f_; }
  // What a filter passes of the other tone while it is sent (a share of
  // that tone's power: its leakage, and the bits' spreading into each
  // other), and the noise beside it.
  double leakage() const { return leak_f_; }
  double true_noise() const { return floor_f_; }
  // The noise alone, as the tests of whether a tone is there weigh it: the
  // noise beside the leakage, no lower than a share of all of it (beside a
  // strong signal the noise beside the leakage is a small difference of
  // large sums, and an error in it would make noise alone look like a tone).
  double noise_alone() const { return std::max<double>(floor_f_, tuning_.alone_share * noise_f_); }

 private:
  void refresh();

  float amplitude2(float measured_level, bool mark, float noise) const;

  LevelsTuning tuning_;
  double mark_on_ = 1e-6, space_on_ = 1e-6, noise_ = 1e-6;
  // Running means of the on tone's power (x) and the off filter's (y) over
  // the decisions, and of x*x and x*y: the off filter's power against the
  // on tone's, y = noise + leakage * x, where fading spreads x.
  double x_ = 1e-6, y_ = 1e-6, xx_ = 1e-12, xy_ = 1e-12;
  float leak_f_ = 0.0f, floor_f_ = 1e-6f, spreading_f_ = 0.0f;
  bool changed_ = false;
  int64_t learnt_ = 0;
  float noise_f_ = 1e-6f;
  uint32_t generation_ = 0;
};

}  // namespace modem
