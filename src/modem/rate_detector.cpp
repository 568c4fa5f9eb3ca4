#include "modem/rate_detector.h"

#include <algorithm>
#include <cmath>

namespace modem {

namespace {

// The tuning's constants: the envelopes' difference must reach a share of
// their sum (hysteresis) for the line to count as having changed tone
// (noise alone crosses often); about `memory` crossings are remembered (a
// second and a half of text).  A rate is seen where its crossings add up at
// least `coherent` well, over at least `enough` of them, and no lower rate
// adds up `nearly` as well (a rate's multiples add up as well as it does).
// A rate seen is forgotten after `forget` crossings where its own add up
// less than forget_share of coherent: a chance judgement at the start of
// weak copy (a sender with two stop bits at -7 dB was held for 56.88 baud)
// must not silence the sender for good, while a sender at another rate in
// weak copy, whose crossings still lean to its grid, stays seen.  The longer
// memory's crossings (long_memory, some six seconds of text) lean to a rate
// that adds up at least `leaning` well and leaning_over times as well as
// every other: noise alone adds up to about 0.1 over that memory, a sender
// at the rate set to 0.2 or more even at the weakest copy.

constexpr double kTwoPi = 6.283185307179586;

}  // namespace

RateDetector::RateDetector(double decimated_rate, const RateTuning& tuning)
    : decimated_rate_(decimated_rate), tuning_(tuning) {}

void RateDetector::push(float mark_power, float space_power, bool signal) {
  ++k_;
  const double difference = static_cast<double>(mark_power) - space_power;
  const double sum = static_cast<double>(mark_power) + space_power;
  if ((difference > 0) != (last_difference_ > 0) && k_ > 0) {
    // Between this sample and the one before.
    const double step = difference - last_difference_;
    crossed_at_ = static_cast<double>(k_) - (step != 0 ? difference / step : 0.0);
  }
  last_difference_ = difference;
  if (!signal || !(sum > 0)) {
    // No carrier: the next may come from another sender.
    state_ = 0;
    weight_ = 0;
    seen_ = 0;
    unconfirmed_ = 0;
    for (auto& v : sums_) v[0] = v[1] = {};
    for (auto& v : long_sums_) v = {};
    long_weight_ = 0;
    leaning_ = 0;
    return;
  }
  const int now = difference > tuning_.hysteresis * sum ? 1 : difference < -tuning_.hysteresis * sum ? -1 : state_;
  if (state_ != 0 && now != state_ && crossed_at_ >= 0) crossing(crossed_at_, now < 0);
  state_ = now;
}

void RateDetector::crossing(double t, bool to_space) {
  const double seconds = t / decimated_rate_;
  const double keep = 1.0 - 1.0 / tuning_.memory;
  const double long_keep = 1.0 - 1.0 / tuning_.long_memory;
  for (int r = 0; r < kRates; ++r) {
    // On a grid of half bits: one and a half stop bits put every other
    // character half a bit off the grid of whole ones.
    const double turns = seconds * 2.0 * kRatesCenti[r] / 100.0;
    const double a = kTwoPi * (turns - std::floor(turns));
    const std::complex<double> turn(std::cos(a), std::sin(a));
    for (int d = 0; d < 2; ++d) sums_[r][d] *= keep;
    sums_[r][to_space ? 1 : 0] += turn;
    long_sums_[r] = long_sums_[r] * long_keep + turn;
  }
  weight_ = keep * weight_ + 1.0;
  long_weight_ = long_keep * long_weight_ + 1.0;
  leaning_ = 0;
  if (long_weight_ >= tuning_.long_memory / 2) {
    int best = 0;
    double first = 0, second = 0;
    for (int r = 0; r < kRates; ++r) {
      const double c = std::abs(long_sums_[r]) / long_weight_;
      if (c > first) second = first, first = c, best = r;
      else second = std::max(second, c);
    }
    if (first >= tuning_.leaning && first >= tuning_.leaning_over * second) leaning_ = kRatesCenti[best];
  }
  if (weight_ < tuning_.enough) return;
  // Each way of changing on its own grid as well: where one tone is far
  // weaker (a fade), the envelopes cross late as the stronger goes and
  // early as it comes, which moves the two ways' crossings apart.  In noise
  // that measure finds a grid now and then where there is none: a rate is
  // seen where both measures agree on it.
  const int together = seen_by([&](int r) { return std::abs(sums_[r][0] + sums_[r][1]) / weight_; });
  const int apart = seen_by([&](int r) { return (std::abs(sums_[r][0]) + std::abs(sums_[r][1])) / weight_; });
  if (together != 0 && together == apart) {
    seen_ = together;
    unconfirmed_ = 0;
  } else if (seen_ != 0) {
    const std::complex<double>* own = sums_[seen_index()];
    const double forget_below = tuning_.forget_share * tuning_.coherent;
    if (std::abs(own[0] + own[1]) / weight_ < forget_below && ++unconfirmed_ > tuning_.forget) seen_ = 0;
  }
}

int RateDetector::seen_index() const {
  for (int r = 0; r < kRates; ++r)
    if (kRatesCenti[r] == seen_) return r;
  return 0;
}

template <typename Coherence>
int RateDetector::seen_by(Coherence coherence) const {
  double best = 0.0;
  for (int r = 0; r < kRates; ++r) best = std::max(best, coherence(r));
  if (best < tuning_.coherent) return 0;
  for (int r = 0; r < kRates; ++r)
    if (coherence(r) >= tuning_.nearly * best) return kRatesCenti[r];
  return 0;
}

}  // namespace modem
