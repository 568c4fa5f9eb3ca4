#include "modem/noise_blanker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace modem {

NoiseBlanker::NoiseBlanker(int sample_rate, const BlankerTuning& tuning)
    : tuning_(tuning),
      pre_(std::max(1, static_cast<int>(tuning_.before_s * sample_rate))),
      post_(std::max(1, static_cast<int>(tuning_.after_s * sample_rate))),
      longest_(std::max(2, static_cast<int>(tuning_.longest_s * sample_rate))),
      slow_alpha_(1.0 / (tuning_.mean_s * sample_rate)),
      fast_alpha_(1.0 / (tuning_.fast_s * sample_rate)),
      hold_alpha_(1.0 / (tuning_.hold_s * sample_rate)),
      blanks_(256),
      tail_(static_cast<size_t>(pre_ + longest_ + 2), 0.0f) {
  // x += alpha (p - x), sample by sample, leaves (1 - alpha)^n of x after
  // n samples and adds each power weighed by what the updates after it
  // leave of it.
  const double slow_c = 1.0 - slow_alpha_, fast_c = 1.0 - fast_alpha_, hold_c = 1.0 - hold_alpha_;
  double kept = 1.0;
  for (int i = 0; i < kChunk; ++i, kept *= slow_c) slow_kept_[i] = kept;
  chunk_left_ = kept;
  // Place i of chunk c is sample c kChunk + i of the run.
  auto set = [](Dual (&pairs)[kChunk][2], int at, double value) { pairs[at % kChunk][at / kChunk / 2][at / kChunk % 2] = value; };
  kept = 1.0;
  for (int i = kRun; i-- > 0; kept *= hold_c) set(hold_kept_, i, kept);
  hold_left_ = kept;
  kept = 1.0;
  for (int i = kRun; i-- > 0; kept *= fast_c) set(fast_weight_, i, fast_alpha_ * kept);
  fast_left_ = kept;
  // The mean falls fastest on silence, by (1 - alpha) a sample, and the
  // held mean by its own rate; a margin covers the rounding.
  slow_floor_ = std::pow(slow_c, kRun) * (1.0 - 1e-9);
  hold_floor_ = hold_left_ * (1.0 - 1e-9);
}

void NoiseBlanker::unblank_from(int64_t from) {
  while (!blanks_.empty() && blanks_[blanks_.size() - 1].from >= from) blanks_.drop_newest(1);
  if (!blanks_.empty()) {
    Blank& last = blanks_[blanks_.size() - 1];
    last.to = std::min(last.to, from - 1);
  }
}

void NoiseBlanker::decide(float x) {
  const double p = static_cast<double>(x) * x;
  fast_ += fast_alpha_ * (p - fast_);
  // Against the stronger tone: the mean held a while after it falls, so
  // that with one tone far below the other the stronger is no click.
  held_ = std::max(mean_, held_ - hold_alpha_ * held_);
  if (p > tuning_.threshold * held_) {
    if (!in_click_) {
      in_click_ = true;
      click_start_ = t_;
      const int64_t from = std::max<int64_t>(0, t_ - pre_);
      // One blank where it meets the last.
      if (blanks_.empty() || blanks_[blanks_.size() - 1].to < from - 1) blanks_.push(Blank{from, t_});
    }
    blank_until_ = t_ + post_;
    blanks_[blanks_.size() - 1].to = blank_until_;
    if (t_ - click_start_ > longest_) {
      // The signal has come up: take its level, and none of it is blanked.
      mean_ = std::max(mean_, fast_);
      held_ = std::max(held_, mean_);
      in_click_ = false;
      unblank_from(std::max({click_start_ - pre_, t_ - static_cast<int64_t>(tail_.size()) + 1, int64_t{0}}));
      blank_until_ = t_ - 1;
    }
  } else {
    if (in_click_ && t_ > blank_until_) in_click_ = false;
    if (!in_click_) mean_ += slow_alpha_ * (p - mean_);
  }
  ++t_;
}

namespace {

typedef double Dual __attribute__((vector_size(16)));
typedef float Quad __attribute__((vector_size(16)));

Dual dual(double a, double b) { return Dual{a, b}; }
Dual greater(Dual a, Dual b) { return a > b ? a : b; }

}  // namespace

void NoiseBlanker::step_over_run(const float* x) {
  // The slow mean before each sample, as the chunks' own means from
  // nothing (side by side, so that no sample waits on the one before) and
  // what is left of the mean at each chunk's start; chunks 0 and 1 in
  // `low`, 2 and 3 in `high`.
  static_assert(kChunks == 4);
  Dual local_low[kChunk], local_high[kChunk];
  Dual low = {}, high = {}, fast_low = {}, fast_high = {};
  for (int i = 0; i < kChunk; ++i) {
    const Dual x_low = dual(x[i], x[kChunk + i]), x_high = dual(x[2 * kChunk + i], x[3 * kChunk + i]);
    const Dual p_low = x_low * x_low, p_high = x_high * x_high;
    local_low[i] = low;
    local_high[i] = high;
    low += slow_alpha_ * (p_low - low);
    high += slow_alpha_ * (p_high - high);
    fast_low += fast_weight_[i][0] * p_low;
    fast_high += fast_weight_[i][1] * p_high;
  }
  fast_ = fast_ * fast_left_ + ((fast_low[0] + fast_low[1]) + (fast_high[0] + fast_high[1]));
  // The mean at each chunk's start.
  const double m0 = mean_, m1 = m0 * chunk_left_ + low[0], m2 = m1 * chunk_left_ + low[1],
               m3 = m2 * chunk_left_ + high[0];
  mean_ = m3 * chunk_left_ + high[1];
  // The held mean: decayed from where it was, or the greatest of the
  // means before each sample as the hold has decayed them since.
  const Dual start_low = dual(m0, m1), start_high = dual(m2, m3);
  Dual held_low = {}, held_high = {};
  for (int i = 0; i < kChunk; ++i) {
    held_low = greater(held_low, (start_low * slow_kept_[i] + local_low[i]) * hold_kept_[i][0]);
    held_high = greater(held_high, (start_high * slow_kept_[i] + local_high[i]) * hold_kept_[i][1]);
  }
  held_ = std::max({held_ * hold_left_, held_low[0], held_low[1], held_high[0], held_high[1]});
  t_ += kRun;
}

void NoiseBlanker::process(const float* in, float* out, size_t n) {
  for (size_t i = 0; i < n;) {
    if (!in_click_ && n - i >= static_cast<size_t>(kRun)) {
      // The greatest magnitude, four at a time (and a NaN none).
      Quad top = {};
      for (int j = 0; j < kRun; j += 4) {
        Quad q;
        std::memcpy(&q, in + i + j, sizeof q);
        q = q < 0.0f ? -q : q;
        top = q > top ? q : top;
      }
      const float peak = std::max(std::max(top[0], top[1]), std::max(top[2], top[3]));
      const double floor = std::max(held_ * hold_floor_, mean_ * slow_floor_);
      const double p = static_cast<double>(peak) * peak;
      if (p <= tuning_.threshold * floor) {
        step_over_run(in + i);
        i += kRun;
        continue;
      }
      for (int j = 0; j < kRun; ++j) decide(in[i + j]);
      i += kRun;
      continue;
    }
    decide(in[i++]);
  }

  // Out go the samples a whole blank behind, whose decisions are final.
  const size_t delay = tail_.size();
  const int64_t first = t_ - static_cast<int64_t>(n) - static_cast<int64_t>(delay);  // sample of out[0]
  if (n >= delay) {
    std::memcpy(out, tail_.data(), delay * sizeof(float));
    std::memcpy(out + delay, in, (n - delay) * sizeof(float));
    std::memcpy(tail_.data(), in + (n - delay), delay * sizeof(float));
  } else {
    std::memcpy(out, tail_.data(), n * sizeof(float));
    std::memmove(tail_.data(), tail_.data() + n, (delay - n) * sizeof(float));
    std::memcpy(tail_.data() + (delay - n), in, n * sizeof(float));
  }
  const int64_t end = first + static_cast<int64_t>(n);
  for (size_t b = 0; b < blanks_.size(); ++b) {
    const Blank& blank = blanks_[b];
    if (blank.from >= end) break;
    const int64_t from = std::max(blank.from, first), to = std::min(blank.to, end - 1);
    if (to >= from) {
      std::fill(out + (from - first), out + (to - first) + 1, 0.0f);
      blanked_ += to - from + 1;
    }
  }
  while (!blanks_.empty() && blanks_.front().to < end) blanks_.drop_oldest();
}

}  // namespace modem
