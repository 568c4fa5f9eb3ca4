#include "modem/rate_detector.h"

#include <algorithm>
#include <cmath>

namespace modem {

namespace {

// The envelopes' difference must reach this share of their sum for the
// line to count as having changed tone (noise alone crosses often).
constexpr double kHysteresis = 0.4;
// The crossings remembered, about: a second and a half of text.
constexpr double kMemory = 32.0;
// A rate is seen where its crossings add up at least this well, over at
// least so many of them ...
constexpr double kCoherent = 0.6;
constexpr double kEnough = 16.0;
// ... and no lower rate adds up nearly as well (a rate's multiples add up
// as well as it does).
constexpr double kNearly = 0.8;
// A rate seen is forgotten after this many crossings where its own add up
// less than half as well as seeing it asks: a chance judgement at the start
// of weak copy (a sender with two stop bits at -7 dB was held for 56.88
// baud) must not silence the sender for good, while a sender at another
// rate in weak copy, whose crossings still lean to its grid, stays seen.
constexpr int kForget = 64;
constexpr double kForgetBelow = 0.5 * kCoherent;

// The longer memory's crossings (some six seconds of text), and how a rate
// stands out there: at least this well, and this many times as well as
// every other.  Noise alone adds up to about 0.1 over that memory; a sender
// at the rate set to 0.2 or more even at the weakest copy.
constexpr double kLongMemory = 128.0;
constexpr double kLeaning = 0.3;
constexpr double kLeaningOver = 1.6;

constexpr double kTwoPi = 6.283185307179586;

}  // namespace

RateDetector::RateDetector(double decimated_rate) : decimated_rate_(decimated_rate) {}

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
  const int now = difference > kHysteresis * sum ? 1 : difference < -kHysteresis * sum ? -1 : state_;
  if (state_ != 0 && now != state_ && crossed_at_ >= 0) crossing(crossed_at_, now < 0);
  state_ = now;
}

void RateDetector::crossing(double t, bool to_space) {
  const double seconds = t / decimated_rate_;
  const double keep = 1.0 - 1.0 / kMemory;
  const double long_keep = 1.0 - 1.0 / kLongMemory;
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
  if (long_weight_ >= kLongMemory / 2) {
    int best = 0;
    double first = 0, second = 0;
    for (int r = 0; r < kRates; ++r) {
      const double c = std::abs(long_sums_[r]) / long_weight_;
      if (c > first) second = first, first = c, best = r;
      else second = std::max(second, c);
    }
    if (first >= kLeaning && first >= kLeaningOver * second) leaning_ = kRatesCenti[best];
  }
  if (weight_ < kEnough) return;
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
    if (std::abs(own[0] + own[1]) / weight_ < kForgetBelow && ++unconfirmed_ > kForget) seen_ = 0;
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
  if (best < kCoherent) return 0;
  for (int r = 0; r < kRates; ++r)
    if (coherence(r) >= kNearly * best) return kRatesCenti[r];
  return 0;
}

}  // namespace modem
