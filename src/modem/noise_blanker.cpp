#include "modem/noise_blanker.h"

#include <algorithm>

namespace modem {

NoiseBlanker::NoiseBlanker(int sample_rate, const BlankerTuning& tuning)
    : tuning_(tuning),
      pre_(std::max(1, static_cast<int>(tuning_.before_s * sample_rate))),
      post_(std::max(1, static_cast<int>(tuning_.after_s * sample_rate))),
      longest_(std::max(2, static_cast<int>(tuning_.longest_s * sample_rate))),
      slow_alpha_(1.0 / (tuning_.mean_s * sample_rate)),
      fast_alpha_(1.0 / (tuning_.fast_s * sample_rate)),
      hold_alpha_(1.0 / (tuning_.hold_s * sample_rate)),
      ring_(static_cast<size_t>(pre_ + longest_ + 2)) {}

void NoiseBlanker::set_blank(int64_t from, int64_t to, bool blank) {
  const int64_t size = static_cast<int64_t>(ring_.length());
  for (int64_t s = std::max({from, t_ - size + 1, int64_t{0}}); s <= to; ++s) ring_.at(s).blank = blank;
}

void NoiseBlanker::process(const float* in, float* out, size_t n) {
  const int64_t size = static_cast<int64_t>(ring_.length());
  // The running means in locals, so that the loop keeps them in registers.
  double fast = fast_, mean = mean_, held = held_;
  for (size_t i = 0; i < n; ++i, ++t_) {
    const float x = in[i];
    const double p = static_cast<double>(x) * x;
    fast += fast_alpha_ * (p - fast);
    // Out goes the sample a whole blank behind, so that the decision on it
    // is final.
    const Slot gone = ring_.push(Slot{x, false});
    const bool was_blank = gone.blank && t_ >= size;
    out[i] = t_ < size || was_blank ? 0.0f : gone.x;
    if (was_blank) ++blanked_;
    // Against the stronger tone: the mean held a while after it falls, so
    // that with one tone far below the other the stronger is no click.
    held = std::max(mean, held - hold_alpha_ * held);
    if (p > tuning_.threshold * held) {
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
    ring_[0].blank = t_ <= blank_until_;
  }
  fast_ = fast;
  mean_ = mean;
  held_ = held;
}

}  // namespace modem
