#include "modem/frequency_tracker.h"

#include <algorithm>
#include <cmath>

namespace modem {

namespace {

constexpr int kPastTheRangeBins = 2;
constexpr int kPastTheEdgeBins = 4;

}  // namespace

FrequencyTracker::FrequencyTracker(const ModemSettings& settings, double decimated_rate, int range_hz,
                                   const AfcTuning& tuning)
    : shift_hz_(settings.shift_hz), decimated_rate_(decimated_rate), range_hz_(range_hz), tuning_(tuning) {
  // About 4 Hz a bin, a quarter of a second a block.
  fft_size_ = 64;
  while (fft_size_ < decimated_rate * tuning.block_s && fft_size_ < 4096) fft_size_ *= 2;
  const int n = fft_size_;
  fft_re_.assign(n, 0.0f);
  fft_im_.assign(n, 0.0f);
  fft_.emplace(n);
  window_.resize(n);
  for (int i = 0; i < n; ++i) window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / n));
  spectrum_.assign(n, 0.0f);
}

bool FrequencyTracker::push(cfloat z) {
  fft_re_[fill_] = z.real() * window_[fill_];
  fft_im_[fill_] = z.imag() * window_[fill_];
  if (++fill_ < fft_size_) return false;
  fill_ = 0;
  return spectrum_block();
}

bool FrequencyTracker::spectrum_block() {
  const int n = fft_size_;
  float* re = fft_re_.data();
  float* im = fft_im_.data();
  fft_->transform(re, im);
  for (int b = 0; b < n; ++b) {
    const float p = re[b] * re[b] + im[b] * im[b];
    spectrum_[b] = blocks_ == 0 ? p : spectrum_[b] + tuning_.average * (p - spectrum_[b]);
  }
  if (++blocks_ < 2) return false;

  const double bin_hz = decimated_rate_ / n;
  auto power = [&](double bin) {
    const double f = std::floor(bin);
    const int i = static_cast<int>(f);
    const float frac = static_cast<float>(bin - f);
    const float p0 = spectrum_[i & (n - 1)];
    const float p1 = spectrum_[(i + 1) & (n - 1)];
    return p0 + (p1 - p0) * frac;
  };
  const double half_shift = shift_hz_ / 2.0 / bin_hz;
  // The search spans the range as it lies from the centre now and two bins
  // past it, so that a signal at the range's edge is a peak inside the
  // search (at the search's end a peak is taken for none: searched within
  // the range alone, the range was about 52 Hz in truth).  A centre already
  // near an edge looks a little further, then is held at the edge.  The
  // mean pair that a peak must stand above is the range's alone, and so is
  // the search away from the edges, as before.
  const int range_lo = static_cast<int>(std::ceil((-range_hz_ - offset_hz_) / bin_hz));
  const int range_hi = static_cast<int>(std::floor((range_hz_ - offset_hz_) / bin_hz));
  const double edge_hz = range_hz_ - kPastTheEdgeBins * bin_hz;
  const int lo = range_lo - (offset_hz_ < -edge_hz ? kPastTheEdgeBins : kPastTheRangeBins);
  const int hi = range_hi + (offset_hz_ > edge_hz ? kPastTheEdgeBins : kPastTheRangeBins);
  if (range_lo > range_hi) return false;
  int best = lo;
  float best_pair = -1.0f;
  double sum_pair = 0.0;
  for (int d = lo; d <= hi; ++d) {
    const float pair = power(d - half_shift) + power(d + half_shift);
    if (d >= range_lo && d <= range_hi) sum_pair += pair;
    if (pair > best_pair) {
      best_pair = pair;
      best = d;
    }
  }
  double refined = best;
  if (best > lo && best < hi) {
    const float a0 = power(best - 1 - half_shift) + power(best - 1 + half_shift);
    const float a2 = power(best + 1 - half_shift) + power(best + 1 + half_shift);
    const float den = a0 - 2.0f * best_pair + a2;
    if (den < 0.0f) refined += 0.5 * (a0 - a2) / den;
  }
  // The noise level beside the band that the signal can occupy.
  double noise = 0.0;
  int count = 0;
  const double from = (shift_hz_ / 2.0 + 200.0) / bin_hz;
  const double to = (shift_hz_ / 2.0 + 300.0) / bin_hz;
  for (int b = static_cast<int>(from); b <= static_cast<int>(to) && b < n / 2; ++b) {
    noise += spectrum_[b] + spectrum_[n - b];
    count += 2;
  }
  // A signal, clearly above the noise beside it (and digital silence is
  // none).  Without one the centre drifts home: the next signal is looked
  // for where it should be, not where noise last put the peak.
  // And a peak inside the range: a carrier coming up late in a block
  // spreads thinly over the whole band, its greatest pair anywhere and most
  // often at an end of the range.
  const double mean_pair = sum_pair / (range_hi - range_lo + 1);
  const bool peak = best > lo && best < hi && best_pair > tuning_.peak * mean_pair;
  if (count == 0 || !(best_pair > 0.0f) || !(best_pair / 2.0 > tuning_.detect * noise / count) || !peak) {
    if (offset_hz_ == 0.0) return false;
    offset_hz_ = std::fabs(offset_hz_) < 1.0 ? 0.0 : offset_hz_ * tuning_.home;
    return true;
  }
  // Far off: jump most of the way; near: follow gently so noise does not jitter it.
  const double residual = refined * bin_hz;
  offset_hz_ += (std::fabs(residual) > tuning_.jump_hz ? tuning_.jump : tuning_.follow) * residual;
  offset_hz_ = std::clamp(offset_hz_, -static_cast<double>(range_hz_), static_cast<double>(range_hz_));
  return true;
}

}  // namespace modem
