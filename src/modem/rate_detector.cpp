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
// every other: noise alone adds up to about 0.1 over that memory (0.15 at
// its best step), a sender at the rate set to 0.2 or more even at the
// weakest copy.

constexpr double kTwoPi = 6.283185307179586;
constexpr double kFoldAt = 1e20;  // a memory's gain folded back into its sums
constexpr int kLongerEvery = 8;    // crossings between looks at the longer memory

std::complex<double> turn_of(double turns) {
  // Single precision is plenty for an angle within one turn.
  const float a = static_cast<float>(kTwoPi * (turns - std::floor(turns)));
  return {std::cos(a), std::sin(a)};
}

// Without the checks for infinities that a complex product makes.
inline std::complex<double> times(std::complex<double> a, std::complex<double> b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

int steps_of(double span, double step) { return 2 * static_cast<int>(std::lround(span / step)) + 1; }

}  // namespace

RateDetector::RateDetector(double decimated_rate, const RateTuning& tuning)
    : decimated_rate_(decimated_rate),
      tuning_(tuning),
      steps_(steps_of(tuning.span, tuning.step)),
      short_steps_(steps_of(tuning.short_span, tuning.short_step)),
      short_(static_cast<size_t>(kRates * short_steps_)),
      fresh_(static_cast<size_t>(kRates * short_steps_)),
      stride_((steps_ + 3) / 4 * 4),
      long_re_(static_cast<size_t>(kRates * stride_)),
      long_im_(static_cast<size_t>(kRates * stride_)),
      short_memory_{1.0 - 1.0 / tuning.memory},
      long_memory_{1.0 - 1.0 / tuning.long_memory},
      fresh_memory_{1.0 - 1.0 / tuning.memory} {}

void RateDetector::reset() {
  state_ = 0;
  seen_ = leaning_ = measured_ = 0;
  unconfirmed_ = 0;
  settled_ = false;
  std::fill(fresh_.begin(), fresh_.end(), std::complex<double>{});
  fresh_memory_.gain = 1.0;
  fresh_memory_.weight = 0.0;
  last_crossing_s_ = -1;
  std::fill(short_.begin(), short_.end(), Ways{});
  std::fill(long_re_.begin(), long_re_.end(), 0.0f);
  std::fill(long_im_.begin(), long_im_.end(), 0.0f);
  short_memory_.gain = long_memory_.gain = 1.0;
  short_memory_.weight = long_memory_.weight = 0.0;
  std::fill(std::begin(halves_), std::end(halves_), 0.0);
  std::fill(std::begin(ones_), std::end(ones_), 0.0);
}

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
    if (short_memory_.weight > 0 || state_ != 0) reset();
    return;
  }
  const int now = difference > tuning_.hysteresis * sum ? 1 : difference < -tuning_.hysteresis * sum ? -1 : state_;
  if (state_ != 0 && now != state_ && crossed_at_ >= 0) crossing(crossed_at_, now < 0);
  state_ = now;
}

void RateDetector::crossing(double t, bool to_space) {
  const double seconds = t / decimated_rate_;
  if (last_crossing_s_ >= 0 && seconds - last_crossing_s_ > tuning_.pause_s) {
    std::fill(fresh_.begin(), fresh_.end(), std::complex<double>{});
    fresh_memory_.gain = 1.0;
    fresh_memory_.weight = 0.0;
  }
  short_memory_.next();
  long_memory_.next();
  fresh_memory_.next();
  const double short_gain = short_memory_.gain, long_gain = long_memory_.gain, fresh_gain = fresh_memory_.gain;
  for (int r = 0; r < kRates; ++r) {
    // On a grid of half bits: one and a half stop bits put every other
    // character half a bit off the grid of whole ones.  Each step a little
    // faster than the one before, from span below the rate to span above,
    // as wide in hertz at every rate as at the slowest: for a slow sender a
    // faster rate's grid slips as far in fewer of its half bits, and as
    // many steps there as at the slowest would find a grid by chance (the
    // first crossings of a weak 45.45-baud sender in a fade at 110 baud; a
    // sender 2 % slow, its crossings 2.5 half bits of 110 baud 1.2 % fast
    // apart, leant to it).
    const double half_bits = seconds * 2.0 * kRatesCenti[r] / 100.0;
    const double narrower = static_cast<double>(kRatesCenti[0]) / kRatesCenti[r];
    std::complex<double> turn = long_gain * turn_of(half_bits * (1.0 - tuning_.span * narrower));
    const std::complex<double> next = turn_of(half_bits * tuning_.step * narrower);
    // Four steps at a time, each turned on by four steps' worth: four
    // chains of products that need not wait on one another.
    const std::complex<double> two = times(next, next), four = times(two, two);
    const std::complex<double> first[4] = {turn, times(turn, next), times(turn, two), times(times(turn, two), next)};
    float re[4], im[4];
    for (int i = 0; i < 4; ++i) re[i] = static_cast<float>(first[i].real()), im[i] = static_cast<float>(first[i].imag());
    const float four_re = static_cast<float>(four.real()), four_im = static_cast<float>(four.imag());
    float* long_re = &long_re_[static_cast<size_t>(r * stride_)];
    float* long_im = &long_im_[static_cast<size_t>(r * stride_)];
    for (int s = 0; s < steps_; s += 4) {
      for (int i = 0; i < 4; ++i) {
        long_re[s + i] += re[i];
        long_im[s + i] += im[i];
        const float a = re[i] * four_re - im[i] * four_im;
        im[i] = re[i] * four_im + im[i] * four_re;
        re[i] = a;
      }
    }
    turn = turn_of(half_bits * (1.0 - tuning_.short_span * narrower));
    const std::complex<double> short_next = turn_of(half_bits * tuning_.short_step * narrower);
    Ways* ways = &short_[static_cast<size_t>(r * short_steps_)];
    std::complex<double>* fresh = &fresh_[static_cast<size_t>(r * short_steps_)];
    for (int s = 0; s < short_steps_; ++s, turn = times(turn, short_next)) {
      ways[s].to[to_space ? 1 : 0] += short_gain * turn;
      fresh[s] += fresh_gain * turn;
    }

    const double bits = (seconds - last_crossing_s_) * kRatesCenti[r] / 100.0;
    // Within a fifth of a half bit: noise's crossings, as a carrier ends,
    // come at any spacing.
    const bool half = last_crossing_s_ >= 0 && std::fabs(bits - 0.5) < 0.1;
    halves_[r] = halves_[r] * long_memory_.keep + (half ? 1.0 : 0.0);
    const bool one = last_crossing_s_ >= 0 && std::fabs(bits - 1.0) < 0.25;
    ones_[r] = ones_[r] * long_memory_.keep + (one ? 1.0 : 0.0);
  }
  last_crossing_s_ = seconds;
  if (short_memory_.gain > kFoldAt) {
    for (Ways& w : short_) w.to[0] /= short_memory_.gain, w.to[1] /= short_memory_.gain;
    short_memory_.gain = 1.0;
  }
  if (fresh_memory_.gain > kFoldAt) {
    for (auto& v : fresh_) v /= fresh_memory_.gain;
    fresh_memory_.gain = 1.0;
  }
  if (long_memory_.gain > kFoldAt) {
    for (float& v : long_re_) v = static_cast<float>(v / long_memory_.gain);
    for (float& v : long_im_) v = static_cast<float>(v / long_memory_.gain);
    long_memory_.gain = 1.0;
  }

  // The longer memory changes slowly: looked at every few crossings.
  const bool look_longer = ++crossings_ % kLongerEvery == 0;
  const Coherence c = coherence(look_longer);
  if (look_longer) leaning_ = 0;
  if (look_longer && long_memory_.weight >= tuning_.long_memory / 2) {
    int best = -1;
    for (int r = 0; r < kRates; ++r)
      if (!halves_apart(r) && (best < 0 || c.longer[r] > c.longer[best])) best = r;
    // A rate's double or half adds up as well as it does: not the second.
    const int twice = best < 0 ? -1 : index_of(kRatesCenti[best] * 2);
    const int half = best < 0 ? -1 : index_of(kRatesCenti[best] / 2);
    double second = 0;
    for (int r = 0; r < kRates; ++r)
      if (r != best && r != twice && r != half) second = std::max(second, c.longer[r]);
    if (best >= 0 && c.longer[best] >= tuning_.leaning && c.longer[best] >= tuning_.leaning_over * second) {
      // The lower of the two where both add up nearly as well.
      const bool lower = half >= 0 && !halves_apart(half) && c.longer[half] >= tuning_.nearly * c.longer[best];
      leaning_ = kRatesCenti[lower ? half : best];
    }
  }
  if (short_memory_.weight >= tuning_.enough) {
    // Each way of changing on its own grid as well: where one tone is far
    // weaker (a fade), the envelopes cross late as the stronger goes and
    // early as it comes, which moves the two ways' crossings apart.  In
    // noise that measure finds a grid now and then where there is none: a
    // rate is seen where both measures agree on it.
    // Over its first crossings only where they add up better: some twenty
    // crossings of a weak 45.45-baud sender added up at 75 baud by chance.
    const double at_least = short_memory_.weight < tuning_.early * tuning_.memory ? tuning_.early_coherent
                                                                                 : tuning_.coherent;
    const int together = seen_by(c.together, at_least);
    const int apart = seen_by(c.apart, at_least);
    if (together >= 0 && together == apart) {
      seen_ = kRatesCenti[together];
      unconfirmed_ = 0;
    } else if (seen_ != 0) {
      const double forget_below = tuning_.forget_share * tuning_.coherent;
      if (c.together[index_of(seen_)] < forget_below && ++unconfirmed_ > tuning_.forget) seen_ = 0;
    }
  }
  // The rate seen fits what came since the last pause as well.
  settled_ = false;
  if (seen_ != 0 && fresh_memory_.weight >= tuning_.enough) {
    const std::complex<double>* fresh = &fresh_[static_cast<size_t>(index_of(seen_) * short_steps_)];
    double most = 0;
    for (int s = 0; s < short_steps_; ++s) most = std::max(most, std::norm(fresh[s]));
    settled_ = std::sqrt(most) * fresh_memory_.scale() >= tuning_.coherent;
  }
  const int measuring = index_of(seen_ != 0 ? seen_ : leaning_);
  if (measuring < 0) measured_ = 0;
  if (look_longer && measuring >= 0 && long_memory_.weight >= tuning_.enough) {
    const double narrower = static_cast<double>(kRatesCenti[0]) / kRatesCenti[measuring];
    const double share = 1.0 + (tuning_.step * c.longer_step[measuring] - tuning_.span) * narrower;
    measured_ = static_cast<int>(std::lround(kRatesCenti[measuring] * share));
  }
}

RateDetector::Coherence RateDetector::coherence(bool longer_too) const {
  Coherence c{};
  const double short_scale = short_memory_.scale(), long_scale = long_memory_.scale();
  for (int r = 0; r < kRates; ++r) {
    const Ways* ways = &short_[static_cast<size_t>(r * short_steps_)];
    // Each way apart at the step where both add up best together (close
    // to its own best, and a square root less at every step).
    double together = 0;
    int best = 0;
    for (int s = 0; s < short_steps_; ++s) {
      const double n = std::norm(ways[s].to[0] + ways[s].to[1]);
      if (n > together) together = n, best = s;
    }
    const double apart = std::sqrt(std::norm(ways[best].to[0])) + std::sqrt(std::norm(ways[best].to[1]));
    const float* long_re = &long_re_[static_cast<size_t>(r * stride_)];
    const float* long_im = &long_im_[static_cast<size_t>(r * stride_)];
    double most = 0;
    for (int s = 0; longer_too && s < steps_; ++s) {
      const double l = static_cast<double>(long_re[s]) * long_re[s] + static_cast<double>(long_im[s]) * long_im[s];
      if (l > most) most = l, c.longer_step[r] = s;
    }
    c.together[r] = std::sqrt(together) * short_scale;
    c.apart[r] = apart * short_scale;
    c.longer[r] = std::sqrt(most) * long_scale;
  }
  return c;
}

int RateDetector::seen_by(const double (&measure)[kRates], double at_least) const {
  double best = 0;
  for (int r = 0; r < kRates; ++r)
    if (!halves_apart(r)) best = std::max(best, measure[r]);
  if (best < at_least) return -1;
  for (int r = 0; r < kRates; ++r)
    if (!halves_apart(r) && measure[r] >= tuning_.nearly * best) return r;
  return -1;
}

bool RateDetector::halves_apart(int r) const {
  // A sender at a rate never changes half a bit after a change (its stop
  // bits last a bit or more).  A faster one does: one at double the rate
  // with whole stop bits changes on every whole bit of its own, all on
  // this rate's grid of half bits, and adds up better there than on its
  // own grid, whose half bits are half as long (the same jitter turns them
  // twice as far; in weak copy it adds up no more than another rate).  The
  // share is about half for such a sender, a tenth of the rate's own
  // sender's in noise, over the longer memory (the noise's crossings as a
  // carrier ends come at any spacing).
  // Nor does it change only every few bits: a sender at a fraction of the
  // rate with whole stop bits (44.45 baud, every change five half bits of
  // 111 baud apart) has all its crossings on this rate's grid too, while
  // one at the rate changes a bit after a change as often as not.
  return halves_[r] >= tuning_.halves * long_memory_.weight ||
         (long_memory_.weight >= tuning_.enough && ones_[r] < tuning_.ones * long_memory_.weight);
}

int RateDetector::index_of(int centi) const {
  for (int r = 0; r < kRates; ++r)
    if (kRatesCenti[r] == centi) return r;
  return -1;
}

}  // namespace modem
