#include "modem/front_end.h"

#include <algorithm>
#include <cstring>

#include "modem/nco.h"

namespace modem {

FrontEnd::FrontEnd(const ModemSettings& settings) : sample_rate_(settings.sample_rate) {
  const double pass = settings.shift_hz / 2.0 + 120.0;
  const double target = std::max(1000.0, 4.0 * pass);
  decimation_ = std::max(1, static_cast<int>(settings.sample_rate / target));
  decimated_rate_ = static_cast<double>(settings.sample_rate) / decimation_;

  // Low-pass before decimation: three running sums of the decimation length
  // in cascade (one FIR of 3D - 2 taps), whose nulls fall on every multiple
  // of the decimated rate, where noise would fold back onto the tones.
  std::vector<double> shape(1, 1.0);
  for (int stage = 0; stage < 3; ++stage) {
    std::vector<double> next(shape.size() + decimation_ - 1, 0.0);
    for (size_t i = 0; i < shape.size(); ++i)
      for (int j = 0; j < decimation_; ++j) next[i + j] += shape[i];
    shape = next;
  }
  double sum = 0.0;
  for (double v : shape) sum += v;
  const int taps = static_cast<int>(shape.size());
  taps_.resize(taps);
  for (int i = 0; i < taps; ++i) taps_[i] = static_cast<float>(shape[i] / sum);
  mixed_re_.assign(taps - 1 + kBlock, 0.0f);
  mixed_im_.assign(taps - 1 + kBlock, 0.0f);
  next_output_ = static_cast<size_t>(decimation_ - 1);
}

void FrontEnd::tune(double centre_hz) { step_ = phase_step(centre_hz, sample_rate_); }

void FrontEnd::mix(const float* in, size_t from, size_t to) {
  const SineTable& sine = SineTable::get();
  const size_t kept = taps_.size() - 1;
  float* re = mixed_re_.data() + kept;
  float* im = mixed_im_.data() + kept;
  uint32_t phase = phase_;
  for (size_t i = from; i < to; ++i) {
    re[i] = in[i] * sine.cos_nearest(phase);
    im[i] = -in[i] * sine.sin_nearest(phase);
    phase += step_;
  }
  phase_ = phase;
}

FrontEnd::cfloat FrontEnd::filter(size_t i) const {
  // The filter's output at sample i reads the taps samples ending there.
  const size_t taps = taps_.size();
  const float* h = taps_.data();
  const float* pr = mixed_re_.data() + i;
  const float* pi = mixed_im_.data() + i;
  float sr = 0.0f, si = 0.0f;
  for (size_t t = 0; t < taps; ++t) {
    sr += h[t] * pr[t];
    si += h[t] * pi[t];
  }
  return cfloat(sr, si);
}

void FrontEnd::shift(size_t n, size_t kept) {
  std::memmove(mixed_re_.data(), mixed_re_.data() + n, kept * sizeof(float));
  std::memmove(mixed_im_.data(), mixed_im_.data() + n, kept * sizeof(float));
}

}  // namespace modem
