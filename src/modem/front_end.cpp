#include "modem/front_end.h"

#include <cmath>
#include <cstring>

namespace modem {

FrontEnd::FrontEnd(const ModemSettings& settings) : sample_rate_(settings.sample_rate) {
  const double pass = settings.shift_hz / 2.0 + 120.0;
  const double target = std::max(1000.0, 4.0 * pass);
  decimation_ = std::max(1, static_cast<int>(settings.sample_rate / target));
  decimated_rate_ = static_cast<double>(settings.sample_rate) / decimation_;
  taps_ = 3 * decimation_ - 2;
  history_ = static_cast<size_t>((taps_ + kLanes - 1) / kLanes * kLanes);
  // Three running sums of D in cascade, each divided by D.
  std::vector<double> h(1, 1.0);
  for (int stage = 0; stage < 3; ++stage) {
    std::vector<double> next(h.size() + static_cast<size_t>(decimation_) - 1, 0.0);
    for (size_t i = 0; i < h.size(); ++i)
      for (int k = 0; k < decimation_; ++k) next[i + static_cast<size_t>(k)] += h[i] / decimation_;
    h = next;
  }
  low_pass_.assign(history_, 0.0f);
  for (int t = 0; t < taps_; ++t)
    low_pass_[history_ - static_cast<size_t>(taps_) + static_cast<size_t>(t)] = static_cast<float>(h[static_cast<size_t>(t)]);
  turned_re_.assign(history_, 0.0f);
  turned_im_.assign(history_, 0.0f);
  x_.assign(history_ + kBlock, 0.0f);
  until_output_ = static_cast<size_t>(decimation_);
  // The phase turns from each of the window's samples to the next in the
  // last three segments (two where D is 2).
  segments_spanned_ = 3 - 2 / decimation_;
}

void FrontEnd::tune(double centre_hz) { step_ = phase_step(centre_hz, sample_rate_); }

void FrontEnd::turn_taps(uint32_t step) {
  // The sample `age` samples before the newest was mixed age steps earlier.
  const SineTable& sine = SineTable::get();
  for (size_t u = 0; u < history_; ++u) {
    const uint32_t turn = static_cast<uint32_t>(history_ - 1 - u) * step;
    turned_re_[u] = low_pass_[u] * sine.cos(turn);
    turned_im_[u] = low_pass_[u] * sine.sin(turn);
  }
  turned_step_ = step;
  turned_ = true;
}

FrontEnd::cfloat FrontEnd::filtered(const float* newest, uint32_t phase) {
  if (steady_ < segments_spanned_) return filtered_across_retunes(newest);
  if (!turned_ || turned_step_ != segment_step_) turn_taps(segment_step_);
  // Four sums side by side, in the compiler's vectors (the order of the
  // additions fixed, so that the block's cut changes nothing).
  typedef float Quad __attribute__((vector_size(16)));
  auto load = [](const float* p) {
    Quad q;
    std::memcpy(&q, p, sizeof q);
    return q;
  };
  const float* from = newest + 1 - history_;
  Quad re = {}, im = {};
  for (size_t u = 0; u < history_; u += 4) {
    const Quad v = load(from + u);
    re += load(&turned_re_[u]) * v;
    im += load(&turned_im_[u]) * v;
  }
  const float sum_re = (re[0] + re[2]) + (re[1] + re[3]);
  const float sum_im = (im[0] + im[2]) + (im[1] + im[3]);
  // Mixed down by the newest sample's phase.
  const SineTable& sine = SineTable::get();
  const float c = sine.cos(phase), s = sine.sin(phase);
  return {c * sum_re + s * sum_im, c * sum_im - s * sum_re};
}

FrontEnd::cfloat FrontEnd::filtered_across_retunes(const float* newest) {
  // Each sample mixed by its own phase, from its segment's.
  const SineTable& sine = SineTable::get();
  const int64_t newest_sample = read_ + static_cast<int64_t>(until_output_) - 1;
  double re = 0.0, im = 0.0;
  for (int t = 0; t < taps_; ++t) {
    const int64_t sample = newest_sample - t;
    if (sample < 0) break;
    const Segment& seg = segments_[static_cast<size_t>(sample / decimation_) % segments_.size()];
    const uint32_t phase = seg.phase + static_cast<uint32_t>(sample % decimation_) * seg.step;
    const double v = static_cast<double>(low_pass_[history_ - 1 - static_cast<size_t>(t)]) * newest[-t];
    re += v * sine.cos(phase);
    im -= v * sine.sin(phase);
  }
  return {static_cast<float>(re), static_cast<float>(im)};
}

}  // namespace modem
