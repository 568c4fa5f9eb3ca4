// The sender's bit rate, from where its tones change: the moments the two
// envelopes cross lie a whole number of half bits apart (the stop bits may
// last one and a half), so at the sender's bit length T the mean of
// exp(4 pi i t / T) over the recent crossings is near one in magnitude, and
// far less at the usual rates that are not its own.  The crossings to mark
// and those to space are also summed apart: where one tone is far weaker
// than the other (a fade of one tone) each way lies on its own grid, the
// two a fraction of a half bit apart; a rate is seen where both agree.
// Which rate is seen, so that a receiver set for another prints nothing of
// it and can say what it sees.
#pragma once

#include <complex>
#include <cstdint>

#include "modem/receiver_tuning.h"

namespace modem {

class RateDetector {
 public:
  // decimated_rate: samples a second of the envelopes pushed.
  RateDetector(double decimated_rate, const RateTuning& tuning);

  // The two tones' envelopes' powers at the next sample; signal: a carrier
  // is there (the squelch open).
  void push(float mark_power, float space_power, bool signal);
  // The rate seen, in hundredths of a baud, or 0 until one has been since
  // the carrier came.
  int baud_centi() const { return seen_; }
  // The rate the crossings lean to over a longer memory, in hundredths of a
  // baud, or 0: where the crossings blur (a sender whose bits are shorter
  // than the tone filters, in noise) no rate adds up well enough to be seen,
  // yet one stands out of the others, and it is not the rate set.
  int leaning_centi() const { return leaning_; }

  static constexpr int kRates = 5;
  static constexpr int kRatesCenti[kRates] = {4545, 5000, 5688, 7500, 10000};

 private:
  // to_space: the line changed from mark to space there.
  void crossing(double t, bool to_space);
  // The index of the rate seen among kRatesCenti.
  int seen_index() const;
  // The rate seen by a measure of how well a rate's crossings add up (0 to
  // 1; the lowest that nearly matches the best), or 0.
  template <typename Coherence>
  int seen_by(Coherence coherence) const;

  double decimated_rate_;
  RateTuning tuning_;
  int64_t k_ = -1;
  int state_ = 0;               // +1 mark, -1 space, 0 not yet
  double last_difference_ = 0;  // the envelopes' difference at the sample before
  double crossed_at_ = -1;      // where it last changed sign, in samples
  std::complex<double> sums_[kRates][2];  // per rate, the changes to mark and to space
  double weight_ = 0;
  std::complex<double> long_sums_[kRates];  // the same over a longer memory, both ways together
  double long_weight_ = 0;
  int seen_ = 0;
  int leaning_ = 0;
  int unconfirmed_ = 0;   // crossings where the rate seen added up poorly since last seen again
};

}  // namespace modem
