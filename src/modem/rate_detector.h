// The sender's bit rate, from where its tones change: the moments the two
// envelopes cross lie a whole number of half bits apart (the stop bits may
// last one and a half), so at the sender's bit length T the mean of
// exp(4 pi i t / T) over the recent crossings is near one in magnitude, and
// far less at the usual rates that are not its own.  The crossings to mark
// and those to space are also summed apart: where one tone is far weaker
// than the other (a fade of one tone) each way lies on its own grid, the
// two a fraction of a half bit apart; a rate is seen where both agree.
// A sender's clock is seldom exact, and a grid a few parts in a thousand
// off slips a whole half bit within seconds: each rate is tried at steps
// across a few per cent either side, and adds up as well as its best step.
// Which rate is seen, so that a receiver set for another prints nothing of
// it and can say what it sees.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "modem/receiver_tuning.h"

namespace modem {

class RateDetector {
 public:
  // decimated_rate: samples a second of the envelopes pushed.
  RateDetector(double decimated_rate, const RateTuning& tuning);

  // The two tones' envelopes' powers at the next sample; signal: a carrier
  // is there (the squelch open).
  void push(float mark_power, float space_power, bool signal);
  // The rate seen, in hundredths of a baud (one of kRatesCenti), or 0 until
  // one has been since the carrier came.
  int baud_centi() const { return seen_; }
  // The rate the crossings lean to over a longer memory, in hundredths of a
  // baud, or 0: where the crossings blur (a sender whose bits are shorter
  // than the tone filters, in noise) no rate adds up well enough to be seen,
  // yet one stands out of the others, and it is not the rate set.
  int leaning_centi() const { return leaning_; }
  // The sender's own clock as the longer memory measures it about the rate
  // seen or leant to, in hundredths of a baud, or 0.
  int measured_centi() const { return measured_; }
  // The rate seen fits the crossings since the line last paused on one
  // tone, and enough of them: a sender after a pause may be another station
  // on the frequency, seen as itself only some thirty crossings on.
  bool settled() const { return settled_; }

  static constexpr int kRates = 6;
  static constexpr int kRatesCenti[kRates] = {4545, 5000, 5688, 7500, 10000, 11000};

 private:
  // How well each rate's crossings add up at its best step, 0 to 1.
  struct Coherence {
    double together[kRates], apart[kRates], longer[kRates];
    int longer_step[kRates];
  };
  // One step of one rate over the shorter memory: the changes to mark and
  // to space.
  struct Ways {
    std::complex<double> to[2];
  };
  // A memory that forgets a share of every crossing: the sums are kept
  // unscaled, each new crossing weighed by gain, which grows by 1 / keep a
  // crossing (so that forgetting costs nothing), now and then folded back.
  struct Fading {
    double keep, gain = 1.0, weight = 0.0;
    void next() {
      gain /= keep;
      weight = keep * weight + 1.0;
    }
    double scale() const { return 1.0 / (gain * weight); }
  };

  void reset();
  // to_space: the line changed from mark to space there.
  void crossing(double t, bool to_space);
  // The longer memory's only where asked.
  Coherence coherence(bool longer_too) const;
  // The rate seen by one measure (the lowest that nearly matches the best,
  // of those whose crossings do not come half a bit apart), as an index
  // among kRatesCenti, or -1.
  int seen_by(const double (&measure)[kRates], double at_least) const;
  // The crossings often come half a bit of this rate apart, or seldom a
  // bit: not its sender.
  bool halves_apart(int r) const;
  int index_of(int centi) const;

  double decimated_rate_;
  RateTuning tuning_;
  int steps_;                   // steps a rate is tried at
  int64_t k_ = -1;
  int state_ = 0;               // +1 mark, -1 space, 0 not yet
  double last_difference_ = 0;  // the envelopes' difference at the sample before
  double crossed_at_ = -1;      // where it last changed sign, in samples
  double last_crossing_s_ = -1; // the crossing before, in seconds
  int short_steps_;
  std::vector<Ways> short_;             // kRates x short_steps_
  std::vector<std::complex<double>> fresh_;  // the same since the last pause, both ways together
  int stride_;                          // steps_ padded to whole fours
  std::vector<float> long_re_, long_im_;  // kRates x stride_, both ways together
  Fading short_memory_, long_memory_, fresh_memory_;
  double halves_[kRates] = {};  // crossings half a bit of each rate after the one before
  double ones_[kRates] = {};    // and a bit
  int seen_ = 0;
  int leaning_ = 0;
  int measured_ = 0;
  int64_t crossings_ = 0;
  bool settled_ = false;
  int unconfirmed_ = 0;   // crossings where the rate seen added up poorly since last seen again
};

}  // namespace modem
