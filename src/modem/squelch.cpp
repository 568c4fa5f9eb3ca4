#include "modem/squelch.h"

#include <algorithm>
#include <cmath>

namespace modem {

Squelch::Squelch(double decimated_rate, const SquelchTuning& tuning, int step, int history)
    : tuning_(tuning),
      alpha_(1.0 / (tuning.average_s * decimated_rate)),
      settle_(static_cast<int64_t>(tuning.average_s * decimated_rate)),
      hold_(static_cast<int64_t>(tuning.weak_hold_s * decimated_rate)),
      quiet_hold_(static_cast<int64_t>(tuning.quiet_s * decimated_rate)),
      slow_alpha_(1.0 / (tuning.weak_slow_s * decimated_rate)),
      open_ratio_(tuning.open_at(step)),
      close_ratio_(tuning.close_at(step)),
      history_(static_cast<size_t>(history), 0) {}

void Squelch::update(int64_t k, float em, float es) {
  // Digital silence (a file or a pipe gone quiet: zeros, or a last step of
  // dither) brings no noise to compare with: both averages would decay
  // alike and keep the contrast the signal left.  A while of it ends the
  // signal, and the averages start again.
  if (std::max(em, es) < tuning_.quiet * max_) {
    if (quiet_since_ < 0) quiet_since_ = k;
    if (k - quiet_since_ >= quiet_hold_) {
      // As at the start of a stream: closed, and judged again once the
      // averages have filled with what comes now.
      filled_from_ = k;
      open_ = false;
      low_since_ = -1;
    }
  } else {
    quiet_since_ = -1;
  }
  // A plain mean while the averages fill, then a one-pole average.
  const double filled = static_cast<double>(k - filled_from_ + 1);
  const double alpha = std::max(alpha_, 1.0 / filled);
  max_ += alpha * (std::max(em, es) - max_);
  min_ += alpha * (std::min(em, es) - min_);
  const double slow = std::max(slow_alpha_, 1.0 / filled);
  slow_max_ += slow * (std::max(em, es) - slow_max_);
  slow_min_ += slow * (std::min(em, es) - slow_min_);
  settled_ = k - filled_from_ >= settle_;
  if (settled_) {
    if (!open_) {
      if (max_ > open_ratio_ * min_ && max_ > 0.0) {
        open_ = true;
        low_since_ = -1;
      }
    } else if (max_ <= close_ratio_ * min_) {
      // A signal at the weakest copy dips that far for moments: where the
      // contrast has been that low for seconds, closed only once it has
      // stayed low a while.
      if (low_since_ < 0) low_since_ = k;
      if (slow_max_ >= tuning_.weak_contrast * slow_min_ || k - low_since_ >= hold_) open_ = false;
    } else {
      low_since_ = -1;
    }
  }
  history_.push(open_);
}

bool Squelch::open_at(int64_t k, int64_t newest) const {
  if (k > newest || newest - k >= static_cast<int64_t>(history_.length())) return open_;
  return history_[static_cast<size_t>(newest - k)] != 0;
}

float Squelch::contrast_db() const {
  return min_ > 0.0 ? static_cast<float>(10.0 * std::log10(max_ / min_)) : (max_ > 0.0 ? 99.0f : 0.0f);
}

}  // namespace modem
