#include "modem/spectrum.h"

#include <algorithm>
#include <cmath>

namespace modem {

namespace {

// The average's weight of each new frame: about a second of memory.
constexpr float kAverageWeight = 0.25f;
// A tone counts as a signal this far above the band's median.
constexpr float kFoundDb = 10.0f;
// How far either side of a tone its centre is looked for.
constexpr float kCentreSpanHz = 15.0f;

float to_db(float power) { return 10.0f * std::log10(std::max(power, 1e-14f)); }

// Bins of 6 Hz or finer.
int frame_size(int rate) {
  int size = 256;
  while (static_cast<float>(rate) / static_cast<float>(size) > 6.0f) size *= 2;
  return size;
}

}  // namespace

Spectrum::Spectrum(int sample_rate)
    : rate_(std::max(sample_rate, 1000)), size_(frame_size(rate_)), fft_(size_) {
  low_bin_ = static_cast<int>(std::floor(kLowHz / bin_hz()));
  high_bin_ = std::min(size_ / 2, static_cast<int>(std::ceil(kHighHz / bin_hz())) + 1);
  window_ = hann_window(size_, true);
  input_.resize(size_);
  re_.resize(size_);
  im_.resize(size_);
  newest_db_.assign(high_bin_ - low_bin_, -140.0f);
  average_.assign(high_bin_ - low_bin_, 1e-14f);
  sort_scratch_.resize(high_bin_ - low_bin_);
}

void Spectrum::process(const float* in, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    input_[fill_++] = in[i];
    if (fill_ == input_.size()) {
      frame();
      fill_ = 0;
    }
  }
}

void Spectrum::frame() {
  for (int i = 0; i < size_; ++i) {
    re_[i] = input_[i] * window_[i];
    im_[i] = 0.0f;
  }
  fft_.transform(re_.data(), im_.data());
  const float weight = frames_ == 0 ? 1.0f : kAverageWeight;
  for (int bin = low_bin_; bin < high_bin_; ++bin) {
    const float power = re_[bin] * re_[bin] + im_[bin] * im_[bin];
    const int k = bin - low_bin_;
    newest_db_[k] = to_db(power);
    average_[k] += weight * (power - average_[k]);
  }
  ++frames_;
}

void Spectrum::band_db(float low_hz, float high_hz, int columns, float* out) const {
  const float width = (high_hz - low_hz) / static_cast<float>(columns);
  for (int c = 0; c < columns; ++c) {
    const float from = low_hz + width * static_cast<float>(c);
    int first = static_cast<int>(std::ceil(from / bin_hz()));
    int last = static_cast<int>(std::ceil((from + width) / bin_hz())) - 1;
    if (last < first) first = last = static_cast<int>(std::lround((from + width / 2) / bin_hz()));
    float best = -140.0f;
    for (int bin = std::max(first, low_bin_); bin <= std::min(last, high_bin_ - 1); ++bin)
      best = std::max(best, newest_db_[bin - low_bin_]);
    out[c] = best;
  }
}

float Spectrum::noise_floor_db() const {
  if (frames_ == 0) return -140.0f;
  std::copy(average_.begin(), average_.end(), sort_scratch_.begin());
  auto middle = sort_scratch_.begin() + static_cast<long>(sort_scratch_.size() / 2);
  std::nth_element(sort_scratch_.begin(), middle, sort_scratch_.end());
  return to_db(*middle);
}

float Spectrum::average_at(float hz) const {
  const float at = hz / bin_hz() - static_cast<float>(low_bin_);
  const int k = static_cast<int>(std::floor(at));
  if (k < 0 || k + 1 >= static_cast<int>(average_.size())) return 0.0f;
  const float f = at - static_cast<float>(k);
  return average_[k] * (1.0f - f) + average_[k + 1] * f;
}

// The centre of the power within span_hz of near_hz, above the noise floor:
// the keyed tone's spectrum is a cluster of lines (a repeated character
// makes lines 6 Hz apart), whose centre is steadier than its highest line.
float Spectrum::tone_centre(float near_hz, float span_hz, float floor_power) const {
  const int n = static_cast<int>(average_.size());
  const int from = std::clamp(static_cast<int>(std::floor((near_hz - span_hz) / bin_hz())) - low_bin_, 0, n - 1);
  const int to = std::clamp(static_cast<int>(std::ceil((near_hz + span_hz) / bin_hz())) - low_bin_, 0, n - 1);
  double weight = 0.0, moment = 0.0;
  for (int k = from; k <= to; ++k) {
    const double p = std::max(0.0f, average_[k] - floor_power);
    weight += p;
    moment += p * static_cast<double>(k + low_bin_);
  }
  if (weight <= 0.0) return near_hz;
  return static_cast<float>(moment / weight) * bin_hz();
}

OffsetEstimate Spectrum::offset(float mark_hz, float space_hz, float range_hz) const {
  OffsetEstimate estimate;
  if (frames_ == 0) return estimate;
  // Coarse: the offset, in steps of a fifth of a bin, that puts the most
  // power under both tones.  Of the peaks of that score nearly as high as the
  // highest, the one nearest the set tones: a lone tone could be either tone
  // of a pair.
  const float step = bin_hz() / 5.0f;
  const int steps = static_cast<int>(range_hz / step);
  auto score = [&](int i) {
    const float d = static_cast<float>(i) * step;
    return average_at(mark_hz + d) + average_at(space_hz + d);
  };
  float highest = 0.0f;
  for (int i = -steps; i <= steps; ++i) highest = std::max(highest, score(i));
  float best_offset = 0.0f;
  int best_distance = steps + 1;
  for (int i = -steps; i <= steps; ++i) {
    const float here = score(i);
    if (here < 0.8f * highest || std::abs(i) >= best_distance) continue;
    if ((i > -steps && score(i - 1) > here) || (i < steps && score(i + 1) > here)) continue;
    best_distance = std::abs(i);
    best_offset = static_cast<float>(i) * step;
  }
  const float floor_db = noise_floor_db();
  // Fine: each tone's own centre, weighted by its power.
  const float floor_power = std::pow(10.0f, floor_db / 10.0f);
  const float span = std::max(kCentreSpanHz, 2.5f * bin_hz());
  const float mark_peak = tone_centre(mark_hz + best_offset, span, floor_power);
  const float space_peak = tone_centre(space_hz + best_offset, span, floor_power);
  const float mark_power = average_at(mark_peak), space_power = average_at(space_peak);
  const float total = mark_power + space_power;
  if (total <= 0.0f) return estimate;
  estimate.offset_hz = ((mark_peak - mark_hz) * mark_power + (space_peak - space_hz) * space_power) /
                       total;
  estimate.snr_db = to_db(std::max(mark_power, space_power)) - floor_db;
  estimate.found = estimate.snr_db >= kFoundDb;
  return estimate;
}

}  // namespace modem
