#include "modem/noise_blanker.h"

#include <algorithm>

namespace modem {

namespace {

constexpr double kThreshold = 25.0;    // power over the mean: 14 dB, never reached by a sine in noise
constexpr double kBeforeS = 0.0005;    // blanked before a click's first strong sample
constexpr double kAfterS = 0.001;      // and after its last
constexpr double kLongestS = 0.01;     // longer than this it is no click
constexpr double kMeanS = 0.05;        // the mean's time constant
constexpr double kFastS = 0.002;

}  // namespace

NoiseBlanker::NoiseBlanker(int sample_rate)
    : pre_(std::max(1, static_cast<int>(kBeforeS * sample_rate))),
      post_(std::max(1, static_cast<int>(kAfterS * sample_rate))),
      longest_(std::max(2, static_cast<int>(kLongestS * sample_rate))),
      slow_alpha_(1.0 / (kMeanS * sample_rate)),
      fast_alpha_(1.0 / (kFastS * sample_rate)),
      ring_(static_cast<size_t>(pre_), 0.0f) {}

void NoiseBlanker::process(const float* in, float* out, size_t n) {
  for (size_t i = 0; i < n; ++i, ++t_) {
    const float x = in[i];
    const double p = static_cast<double>(x) * x;
    fast_ += fast_alpha_ * (p - fast_);
    if (p > kThreshold * mean_) {
      if (!in_click_) {
        in_click_ = true;
        click_start_ = t_;
        blank_from_ = t_ - pre_;
      }
      blank_until_ = t_ + post_;
      if (t_ - click_start_ > longest_) {
        // The signal has come up: take its level and stop blanking.
        mean_ = std::max(mean_, fast_);
        in_click_ = false;
        blank_until_ = t_ - pre_ - 1;
      }
    } else {
      if (in_click_ && t_ > blank_until_) in_click_ = false;
      if (!in_click_) mean_ += slow_alpha_ * (p - mean_);
    }
    // Out goes the sample pre_ behind.
    const int64_t s = t_ - pre_;
    const float delayed = ring_[ring_pos_];
    ring_[ring_pos_] = x;
    ring_pos_ = ring_pos_ + 1 == ring_.size() ? 0 : ring_pos_ + 1;
    const bool blank = s >= blank_from_ && s <= blank_until_;
    if (blank) ++blanked_;
    out[i] = blank ? 0.0f : delayed;
  }
}

}  // namespace modem
