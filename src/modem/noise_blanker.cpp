#include "modem/noise_blanker.h"

#include <algorithm>

namespace modem {

namespace {

constexpr double kThreshold = 25.0;    // power over the held mean: 14 dB, never reached by a sine in noise
constexpr double kBeforeS = 0.0005;    // blanked before a click's first strong sample
constexpr double kAfterS = 0.001;      // and after its last
constexpr double kLongestS = 0.01;     // longer than this it is no click
constexpr double kMeanS = 0.05;        // the mean's time constant
constexpr double kFastS = 0.002;
constexpr double kHoldS = 0.5;       // how long the mean is held after it falls

}  // namespace

NoiseBlanker::NoiseBlanker(int sample_rate)
    : pre_(std::max(1, static_cast<int>(kBeforeS * sample_rate))),
      post_(std::max(1, static_cast<int>(kAfterS * sample_rate))),
      longest_(std::max(2, static_cast<int>(kLongestS * sample_rate))),
      slow_alpha_(1.0 / (kMeanS * sample_rate)),
      fast_alpha_(1.0 / (kFastS * sample_rate)),
      hold_alpha_(1.0 / (kHoldS * sample_rate)),
      ring_(static_cast<size_t>(pre_ + longest_ + 2)) {}

void NoiseBlanker::set_blank(int64_t from, int64_t to, bool blank) {
  const int64_t size = static_cast<int64_t>(ring_.size());
  for (int64_t s = std::max({from, t_ - size + 1, int64_t{0}}); s <= to; ++s)
    ring_[static_cast<size_t>(s % size)].blank = blank;
}

void NoiseBlanker::process(const float* in, float* out, size_t n) {
  const int64_t size = static_cast<int64_t>(ring_.size());
  // The running means in locals, so that the loop keeps them in registers.
  double fast = fast_, mean = mean_, held = held_;
  for (size_t i = 0; i < n; ++i, ++t_) {
    const float x = in[i];
    const double p = static_cast<double>(x) * x;
    fast += fast_alpha_ * (p - fast);
    // Out goes the sample a whole blank behind, so that the decision on it
    // is final.
    Slot& slot = ring_[at_];
    if (++at_ == ring_.size()) at_ = 0;
    const bool was_blank = slot.blank && t_ >= size;
    out[i] = t_ < size || was_blank ? 0.0f : slot.x;
    if (was_blank) ++blanked_;
    slot = Slot{x, false};
    // Against the stronger tone: the mean held a while after it falls, so
    // that with one tone far below the other the stronger is no click.
    held = std::max(mean, held - hold_alpha_ * held);
    if (p > kThreshold * held) {
      if (!in_click_) {
        in_click_ = true;
        click_start_ = t_;
        set_blank(t_ - pre_, t_ - 1, true);
      }
      blank_until_ = t_ + post_;
      if (t_ - click_start_ > longest_) {
        // The signal has come up: take its level, and none of it is blanked.
        mean = std::max(mean, fast);
        held = std::max(held, mean);
        in_click_ = false;
        set_blank(click_start_ - pre_, t_ - 1, false);
        blank_until_ = t_ - 1;
      }
    } else {
      if (in_click_ && t_ > blank_until_) in_click_ = false;
      if (!in_click_) mean += slow_alpha_ * (p - mean);
    }
    slot.blank = t_ <= blank_until_;
  }
  fast_ = fast;
  mean_ = mean;
  held_ = held;
}

}  // namespace modem
