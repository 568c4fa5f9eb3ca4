#include "modem/demodulator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "modem/nco.h"

namespace modem {

namespace {

// ln I0(x), the modified Bessel function of order zero (polynomial
// approximations of Abramowitz and Stegun 9.8.1 and 9.8.2).
float log_i0(float x) {
  x = std::fabs(x);
  if (x < 3.75f) {
    const float t = (x / 3.75f) * (x / 3.75f);
    return std::log(1.0f + t * (3.5156229f + t * (3.0899424f + t * (1.2067492f +
                    t * (0.2659732f + t * (0.0360768f + t * 0.0045813f))))));
  }
  const float t = 3.75f / x;
  const float p = 0.39894228f + t * (0.01328592f + t * (0.00225319f + t * (-0.00157565f +
                  t * (0.00916281f + t * (-0.02057706f + t * (0.02635537f +
                  t * (-0.01647633f + t * 0.00392377f)))))));
  return x + std::log(p / std::sqrt(x));
}

constexpr double kLearnOn = 1.0 / 16.0;     // tone level: follows fading within a third of a second
constexpr double kLearnNoise = 1.0 / 64.0;
// How much more likely a start bit is, where the last character ends, than the
// line idling: ln odds per character already seen back to back, and at most.
constexpr float kPresenceStep = 2.0f;
constexpr float kPresenceMax = 6.0f;
// How clearly the start bit must read as space for a frame to be found there.
constexpr float kEdgeMargin = 2.0f;

}  // namespace

Demodulator::Demodulator(const ModemSettings& settings, const DemodulatorOptions& options)
    : settings_(settings), options_(options) {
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
  convert_.assign(kBlock, 0.0f);
  next_output_ = static_cast<size_t>(decimation_ - 1);

  tone_step_ = phase_step(settings.shift_hz / 2.0, decimated_rate_);
  bit_length_ = static_cast<int>(std::lround(decimated_rate_ * 100.0 / settings.baud_centi));
  lower_ring_.assign(bit_length_, cfloat{});
  upper_ring_.assign(bit_length_, cfloat{});
  mark_env_.assign(kHistory, 0.0f);
  space_env_.assign(kHistory, 0.0f);
  llr_cache_.assign(kHistory, 0.0f);
  llr_generation_.assign(kHistory, 0u);
  refresh_levels();

  bit_nominal_ = (static_cast<int64_t>(settings.sample_rate) * 100 * kOne) /
                 (static_cast<int64_t>(decimation_) * settings.baud_centi);
  bit_ = bit_nominal_;
  contrast_alpha_ = 1.0 / (0.7 * decimated_rate_);
  squelch_history_.assign(kHistory, 0);
  squelch_delay_ = static_cast<int64_t>(0.35 * decimated_rate_);

  // About 4 Hz a bin, a quarter of a second a block.
  fft_size_ = 64;
  while (fft_size_ < decimated_rate_ / 4.0 && fft_size_ < 4096) fft_size_ *= 2;
  const int kFftSize = fft_size_;
  fft_re_.assign(kFftSize, 0.0f);
  fft_im_.assign(kFftSize, 0.0f);
  twiddle_re_.resize(kFftSize / 2);
  twiddle_im_.resize(kFftSize / 2);
  for (int i = 0; i < kFftSize / 2; ++i) {
    twiddle_re_[i] = static_cast<float>(std::cos(-2.0 * M_PI * i / kFftSize));
    twiddle_im_[i] = static_cast<float>(std::sin(-2.0 * M_PI * i / kFftSize));
  }
  fft_window_.resize(kFftSize);
  for (int i = 0; i < kFftSize; ++i)
    fft_window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / kFftSize));
  spectrum_.assign(kFftSize, 0.0f);
  retune();
}

void Demodulator::retune() {
  centre_step_ = phase_step(settings_.lower_hz() + settings_.shift_hz / 2.0 + offset_hz_,
                            settings_.sample_rate);
}

void Demodulator::process(const float* in, size_t n) {
  while (n > 0) {
    const size_t chunk = std::min(n, kBlock);
    mix_block(in, chunk);
    in += chunk;
    n -= chunk;
  }
}

void Demodulator::process(const int16_t* in, size_t n) {
  while (n > 0) {
    const size_t chunk = std::min(n, kBlock);
    for (size_t i = 0; i < chunk; ++i) convert_[i] = static_cast<float>(in[i]) * (1.0f / 32768.0f);
    mix_block(convert_.data(), chunk);
    in += chunk;
    n -= chunk;
  }
}

bool Demodulator::take(DecodedCode& out) {
  if (out_get_ == out_put_) return false;
  out = out_[out_get_ % kOutputSize];
  ++out_get_;
  return true;
}

TuningInfo Demodulator::tuning() const {
  TuningInfo t;
  // The mixers halve a tone's amplitude: 4 x power is relative to a full-scale sine.
  t.mark_db = static_cast<float>(10.0 * std::log10(4.0 * mark_on_ + 1e-12));
  t.space_db = static_cast<float>(10.0 * std::log10(4.0 * space_on_ + 1e-12));
  t.contrast_db = contrast_min_ > 0.0
                      ? static_cast<float>(10.0 * std::log10(contrast_max_ / contrast_min_))
                      : (contrast_max_ > 0.0 ? 99.0f : 0.0f);
  t.offset_hz = static_cast<float>(offset_hz_);
  t.squelch_open = squelch_open_;
  return t;
}

void Demodulator::mix_block(const float* in, size_t n) {
  const SineTable& sine = SineTable::get();
  const size_t taps = taps_.size();
  const size_t kept = taps - 1;  // the samples before this block that the filter still reads
  float* re = mixed_re_.data();
  float* im = mixed_im_.data();
  uint32_t phase = centre_phase_;
  for (size_t i = 0; i < n; ++i) {
    re[kept + i] = in[i] * sine.cos_nearest(phase);
    im[kept + i] = -in[i] * sine.sin_nearest(phase);
    phase += centre_step_;
  }
  centre_phase_ = phase;
  const int64_t base = samples_in_;
  const float* h = taps_.data();
  size_t i = next_output_;
  for (; i < n; i += static_cast<size_t>(decimation_)) {
    // The filter's output at sample i reads the taps samples ending there.
    const float* pr = re + i;
    const float* pi = im + i;
    float sr = 0.0f, si = 0.0f;
    for (size_t t = 0; t < taps; ++t) {
      sr += h[t] * pr[t];
      si += h[t] * pi[t];
    }
    samples_in_ = base + static_cast<int64_t>(i) + 1;
    decimated(cfloat(sr, si));
    // A retune inside the block applies from the next block on.
  }
  next_output_ = i - n;
  samples_in_ = base + static_cast<int64_t>(n);
  std::memmove(re, re + n, kept * sizeof(float));
  std::memmove(im, im + n, kept * sizeof(float));
}

void Demodulator::decimated(cfloat z) {
  if (options_.afc) {
    fft_re_[fft_fill_] = z.real() * fft_window_[fft_fill_];
    fft_im_[fft_fill_] = z.imag() * fft_window_[fft_fill_];
    if (++fft_fill_ == fft_size_) {
      spectrum_block();
      fft_fill_ = 0;
    }
  }

  const SineTable& sine = SineTable::get();
  const cfloat rot(sine.cos_nearest(tone_phase_), sine.sin_nearest(tone_phase_));
  tone_phase_ += tone_step_;
  // z e^{+j theta} moves the lower tone to zero, z e^{-j theta} the upper.
  const float zr = z.real(), zi = z.imag(), c = rot.real(), sn = rot.imag();
  const cfloat lower(zr * c - zi * sn, zr * sn + zi * c);
  const cfloat upper(zr * c + zi * sn, zi * c - zr * sn);
  lower_sum_ += lower - lower_ring_[box_pos_];
  upper_sum_ += upper - upper_ring_[box_pos_];
  lower_ring_[box_pos_] = lower;
  upper_ring_[box_pos_] = upper;
  if (++box_pos_ == bit_length_) {
    // Sum afresh once per turn so rounding cannot build up.
    box_pos_ = 0;
    lower_sum_ = upper_sum_ = 0.0f;
    for (int i = 0; i < bit_length_; ++i) {
      lower_sum_ += lower_ring_[i];
      upper_sum_ += upper_ring_[i];
    }
  }
  const float scale = 1.0f / static_cast<float>(bit_length_);
  const float lower_env = std::sqrt(lower_sum_.real() * lower_sum_.real() + lower_sum_.imag() * lower_sum_.imag()) * scale;
  const float upper_env = std::sqrt(upper_sum_.real() * upper_sum_.real() + upper_sum_.imag() * upper_sum_.imag()) * scale;
  const float m = settings_.reverse ? upper_env : lower_env;
  const float s = settings_.reverse ? lower_env : upper_env;
  ++k_;
  mark_env_[k_ & (kHistory - 1)] = m;
  space_env_[k_ & (kHistory - 1)] = s;
  llr_generation_[k_ & (kHistory - 1)] = levels_generation_ - 1;
  squelch_update(m * m, s * s);
  squelch_history_[k_ & (kHistory - 1)] = squelch_open_;
  track_frames();
  release_pending(false);
}

void Demodulator::release_pending(bool all) {
  // A character is printed if the squelch is open at its stop bit and still
  // open a little after it, when the averages have seen more of the signal
  // it came in.
  while (pending_get_ != pending_put_) {
    const Pending& p = pending_[pending_get_ % kPending];
    const int64_t judged_at = p.k + squelch_delay_;
    if (!all && judged_at > k_) break;
    auto open_at = [&](int64_t k) {
      return k > k_ || k <= k_ - kHistory ? squelch_open_ : squelch_history_[k & (kHistory - 1)] != 0;
    };
    // Open at its stop bit too: a character made of the noise just before a
    // carrier came up ends before the squelch opens.
    const bool open = open_at(judged_at) && open_at(p.k);
    if (!options_.squelch || open) push_output(p.code);
    ++pending_get_;
  }
}

void Demodulator::squelch_update(float em, float es) {
  // A plain mean while the averages fill, then a one-pole average.
  const double alpha = std::max(contrast_alpha_, 1.0 / static_cast<double>(k_ + 1));
  contrast_max_ += alpha * (std::max(em, es) - contrast_max_);
  contrast_min_ += alpha * (std::min(em, es) - contrast_min_);
  if (k_ < static_cast<int64_t>(0.25 * decimated_rate_)) return;  // still settling
  if (!squelch_open_) {
    if (contrast_max_ > options_.squelch_open * contrast_min_ && contrast_max_ > 0.0) squelch_open_ = true;
  } else if (contrast_max_ <= options_.squelch_close * contrast_min_) {
    squelch_open_ = false;
  }
  if (!squelch_open_ && (k_ & 63) == 0 && options_.squelch) {
    // Closed: nothing is learnt from what the tracker makes of noise; the
    // levels follow the envelopes' averages, ready for a signal.
    mark_on_ = space_on_ = contrast_max_;
    noise_ = contrast_min_;
    learnt_ = 0;
    refresh_levels();
  }
}

// --- AFC ---------------------------------------------------------------------

void Demodulator::spectrum_block() {
  const int kFftSize = fft_size_;
  // In-place radix-2 FFT on split real and imaginary parts.
  float* re = fft_re_.data();
  float* im = fft_im_.data();
  for (int i = 1, j = 0; i < kFftSize; ++i) {
    int bit = kFftSize >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  for (int len = 2; len <= kFftSize; len <<= 1) {
    const int half = len / 2, step = kFftSize / len;
    for (int i = 0; i < kFftSize; i += len) {
      for (int j = 0; j < half; ++j) {
        const float wr = twiddle_re_[j * step], wi = twiddle_im_[j * step];
        const int a = i + j, b = a + half;
        const float tr = re[b] * wr - im[b] * wi;
        const float ti = re[b] * wi + im[b] * wr;
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
      }
    }
  }
  for (int b = 0; b < kFftSize; ++b) {
    const float p = re[b] * re[b] + im[b] * im[b];
    spectrum_[b] = spectrum_blocks_ == 0 ? p : spectrum_[b] + 0.4f * (p - spectrum_[b]);
  }
  if (++spectrum_blocks_ < 2) return;

  const double bin_hz = decimated_rate_ / kFftSize;
  auto power = [&](double bin) {
    const double f = std::floor(bin);
    const int i = static_cast<int>(f);
    const float frac = static_cast<float>(bin - f);
    const float p0 = spectrum_[i & (kFftSize - 1)];
    const float p1 = spectrum_[(i + 1) & (kFftSize - 1)];
    return p0 + (p1 - p0) * frac;
  };
  const double half_shift = settings_.shift_hz / 2.0 / bin_hz;
  const int lo = static_cast<int>(std::ceil((-options_.afc_range_hz - offset_hz_) / bin_hz));
  const int hi = static_cast<int>(std::floor((options_.afc_range_hz - offset_hz_) / bin_hz));
  if (lo > hi) return;
  int best = lo;
  float best_pair = -1.0f;
  for (int d = lo; d <= hi; ++d) {
    const float pair = power(d - half_shift) + power(d + half_shift);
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
  const double from = (settings_.shift_hz / 2.0 + 200.0) / bin_hz;
  const double to = (settings_.shift_hz / 2.0 + 300.0) / bin_hz;
  for (int b = static_cast<int>(from); b <= static_cast<int>(to) && b < kFftSize / 2; ++b) {
    noise += spectrum_[b] + spectrum_[kFftSize - b];
    count += 2;
  }
  if (count == 0 || best_pair / 2.0 < 4.0 * noise / count) return;
  // Far off: jump most of the way; near: follow gently so noise does not jitter it.
  const double residual = refined * bin_hz;
  offset_hz_ += (std::fabs(residual) > 8.0 ? 0.9 : 0.5) * residual;
  offset_hz_ = std::clamp(offset_hz_, -static_cast<double>(options_.afc_range_hz),
                          static_cast<double>(options_.afc_range_hz));
  retune();
}

// --- Frame tracking ----------------------------------------------------------

void Demodulator::refresh_levels() {
  const double nm = std::max(noise_, 1e-14 + 1e-7 * mark_on_);
  const double ns = std::max(noise_, 1e-14 + 1e-7 * space_on_);
  const double am2 = std::max(mark_on_ - nm, 0.01 * nm);
  const double as2 = std::max(space_on_ - ns, 0.01 * ns);
  // llr = [ln I0(2 Am rm / Nm) - Am^2 / Nm] - [ln I0(2 As rs / Ns) - As^2 / Ns]
  mark_gain_ = static_cast<float>(2.0 * std::sqrt(am2) / nm);
  space_gain_ = static_cast<float>(2.0 * std::sqrt(as2) / ns);
  llr_offset_ = static_cast<float>(as2 / ns - am2 / nm);
  ++levels_generation_;
}

float Demodulator::llr_at_index(int64_t k) const {
  if (k > k_) return ended_ ? kEndedLlr : 0.0f;
  if (k <= k_ - kHistory) return 0.0f;
  const size_t i = static_cast<size_t>(k & (kHistory - 1));
  if (llr_generation_[i] != levels_generation_) {
    llr_cache_[i] = log_i0(mark_gain_ * mark_env_[i]) - log_i0(space_gain_ * space_env_[i]) + llr_offset_;
    llr_generation_[i] = levels_generation_;
  }
  return llr_cache_[i];
}

float Demodulator::llr(int64_t pos) const {
  const int64_t i = pos >> kFrac;
  const float frac = static_cast<float>(pos & (kOne - 1)) * (1.0f / kOne);
  const float a = llr_at_index(i);
  if (frac == 0.0f) return a;
  return a + (llr_at_index(i + 1) - a) * frac;
}

float Demodulator::timing_metric(int64_t s) const {
  float m = llr(s - bit_) - llr(s) + llr(s + 6 * bit_);
  for (int i = 1; i <= 5; ++i) m += std::fabs(llr(s + i * bit_));
  return m;
}

void Demodulator::learn(int64_t pos, bool mark) {
  if (options_.squelch && !squelch_open_) return;
  const int64_t k = (pos + kOne / 2) >> kFrac;
  if (k > k_ || k <= k_ - kHistory) return;
  const double rm = mark_env_[k & (kHistory - 1)];
  const double rs = space_env_[k & (kHistory - 1)];
  // One noise level for both filters (they are alike), learnt from whichever
  // tone was off.  Idle mark then teaches it from the space filter, and a
  // rare wrong space decision cannot swamp it.
  if (mark) {
    mark_on_ += kLearnOn * (rm * rm - mark_on_);
    noise_ += kLearnNoise * (rs * rs - noise_);
  } else {
    space_on_ += kLearnOn * (rs * rs - space_on_);
    noise_ += kLearnNoise * (rm * rm - noise_);
  }
  levels_changed_ = true;
  ++learnt_;
}

bool Demodulator::available(int64_t from, int64_t to) const {
  // After the end of the input the line is taken to idle on mark, up to the
  // point where nothing more can start.
  if (ended_) return (from >> kFrac) <= k_;
  return (to >> kFrac) + 1 <= k_;
}

void Demodulator::finish() {
  if (ended_) return;
  ended_ = true;
  track_frames();
  release_pending(true);
}

void Demodulator::track_frames() {
  while (locked_ ? try_locked() : (resync_ ? try_resync() : try_hunt())) {
  }
}

bool Demodulator::try_locked() {
  const int64_t window = bit_ / 4;
  if (!available(next_, next_ + window + 6 * bit_)) return false;
  const int64_t span = window >> kFrac;
  int64_t best_j = 0;
  float best = -1e30f;
  for (int64_t j = -span; j <= span; ++j) {
    const float m = timing_metric(next_ + j * kOne);
    if (m > best) {
      best = m;
      best_j = j;
    }
  }
  // Between samples: the vertex of a parabola through the best and its two
  // neighbours.
  int64_t error = best_j * kOne;
  if (best_j > -span && best_j < span) {
    const float before = timing_metric(next_ + (best_j - 1) * kOne);
    const float after = timing_metric(next_ + (best_j + 1) * kOne);
    const float curve = before - 2.0f * best + after;
    if (curve < 0.0f) error += static_cast<int64_t>(0.5f * (before - after) / curve * kOne);
  }
  // Follow the measured timing partly: the start position loosely, the bit
  // period slowly (a sender off its rate drifts the same way every character).
  // Gear shift: quick just after the frame was found, to pull in a sender
  // off its rate, then steady so that noise moves the timing little.
  const int64_t phase_div = since_hunt_ < 8 ? 2 : since_hunt_ < 24 ? 3 : 5;
  const int64_t rate_div = since_hunt_ < 8 ? 75 : since_hunt_ < 24 ? 150 : 375;
  const int64_t s = next_ + error / phase_div;
  bit_ += error / rate_div;
  bit_ = std::clamp(bit_, bit_nominal_ * 97 / 100, bit_nominal_ * 103 / 100);

  // A start bit, or the line idling on mark?
  // In a run of text the next character follows at once; after a lone one
  // the line more likely idles.
  const float bias = std::min(kPresenceMax, kPresenceStep * static_cast<float>(since_hunt_));
  if (bias - llr(s) < 0.0f) {
    locked_ = false;
    hunt_from_ = next_ - bit_ / 4;
    return true;
  }
  decode_at(s);
  ++since_hunt_;
  // Two framing errors in a row, or one soon after finding the frame: the
  // frame was found in the wrong place.
  if (framing_run_ >= 2 || (framing_run_ == 1 && since_hunt_ <= 3)) {
    locked_ = false;
    resync_ = true;
    hunt_from_ = s + bit_ / 2;
  } else {
    next_ = s + 15 * bit_ / 2;
  }
  return true;
}

bool Demodulator::frame_edge(int64_t s) const {
  // s is where the running sum first turns to space, about half a bit into
  // the start bit: mark before, space now, mark in the stop bit (which lasts
  // one and a half bits, so 6.5 bits on it is still inside).
  // Until the levels have been learnt from a signal the ratio's scale means
  // little, and only its sign is asked.
  const float margin = learnt_ >= 32 ? kEdgeMargin : 0.0f;
  return llr(s - bit_) > 0.0f && llr(s) < -margin && llr(s + 13 * bit_ / 2) > 0.0f;
}

bool Demodulator::try_resync() {
  // Characters back to back with the frame lost: of all places within one
  // character, take the one where start and stop bits fit best over the next
  // few characters.  The frame edge alone, character by character, would
  // often settle a whole bit off.
  constexpr int kFrames = 4;
  constexpr float kClip = 4.0f;
  const int64_t period = 15 * bit_ / 2;
  const int64_t oldest = (k_ - kHistory + 2) * kOne + bit_;
  if (hunt_from_ < oldest) hunt_from_ = oldest;
  const int64_t from = (hunt_from_ + kOne - 1) & ~(kOne - 1);
  if (!available(from, from + period + kFrames * period + 6 * bit_)) return false;
  auto clip = [&](float v) { return std::clamp(v, -kClip, kClip); };
  int64_t best_s = from;
  float best = -1e30f;
  for (int64_t s = from; s < from + period; s += kOne) {
    float score = 0.0f;
    int whole = 0;  // frames whose mark, start and stop all read right
    for (int f = 0; f < kFrames; ++f) {
      const int64_t p = s + f * period;
      const float before = llr(p - bit_), start = llr(p), stop = llr(p + 6 * bit_);
      score += clip(before) - clip(start) + clip(stop);
      if (before > 0.0f && start < 0.0f && stop > 0.0f) ++whole;
    }
    // One frame in the run may have been hit by noise.
    if (whole >= kFrames - 1 && score > best) {
      best = score;
      best_s = s;
    }
  }
  resync_ = false;
  if (best < 0.0f) return true;  // no run of frames: hunt for the next start bit
  locked_ = true;
  since_hunt_ = 0;
  framing_run_ = 0;
  next_ = best_s;
  return true;
}

bool Demodulator::try_hunt() {
  const int64_t oldest = (k_ - kHistory + 2) * kOne + bit_;
  if (hunt_from_ < oldest) hunt_from_ = oldest;
  const int64_t s = (hunt_from_ + kOne - 1) & ~(kOne - 1);
  const int64_t reach = 3 * bit_ / 4;
  // Room to look past this character at what follows it.
  if (!available(s, s + reach + 15 * bit_ / 2 + 13 * bit_)) return false;
  if (!frame_edge(s)) {
    hunt_from_ = s + kOne;
    return true;
  }
  int64_t best_s = s;
  float best = -1e30f;
  for (int64_t p = s; p <= s + reach; p += kOne) {
    const float m = timing_metric(p);
    if (m > best) {
      best = m;
      best_s = p;
    }
  }
  // A start bit found among data bits passes that test one time in eight; the
  // line after a true character idles on mark or carries another whole frame.
  const int64_t after = best_s + 15 * bit_ / 2;
  for (int64_t p = after - 3 * bit_ / 4; p <= after + 6 * bit_; p += kOne) {
    if (llr(p) < 0.0f) {
      if (!frame_edge(p)) {
        hunt_from_ = s + kOne;
        return true;
      }
      break;
    }
  }
  framing_run_ = 0;
  since_hunt_ = 0;
  decode_at(best_s);
  locked_ = true;
  next_ = best_s + 15 * bit_ / 2;
  return true;
}

void Demodulator::decode_at(int64_t s) {
  // The bits are all read with the levels as they were; they are learnt after.
  uint8_t code = 0;
  // Levels are learnt only from what was measured: the start bit is assumed.
  if (llr(s) < 0.0f) learn(s, false);
  for (int i = 0; i < 5; ++i) {
    const int64_t p = s + (i + 1) * bit_;
    const bool mark = llr(p) > 0.0f;
    if (mark) code |= static_cast<uint8_t>(1u << i);
    learn(p, mark);
  }
  const int64_t stop = s + 6 * bit_;
  const bool stop_mark = llr(stop) > 0.0f;
  learn(stop, stop_mark);
  framing_run_ = stop_mark ? 0 : framing_run_ + 1;
  if (levels_changed_) {
    levels_changed_ = false;
    refresh_levels();
  }
  emit(code, !stop_mark, stop >> kFrac);
}

void Demodulator::emit(uint8_t code, bool framing_error, int64_t k) {
  if (pending_put_ - pending_get_ >= kPending) {
    // Cannot happen at any sane bit rate; judge the oldest now.
    const int64_t saved = squelch_delay_;
    squelch_delay_ = 0;
    release_pending(false);
    squelch_delay_ = saved;
  }
  Pending& p = pending_[pending_put_ % kPending];
  p.code.code = code;
  p.code.framing_error = framing_error;
  p.code.sample = samples_in_;
  p.k = k;
  ++pending_put_;
}

void Demodulator::push_output(const DecodedCode& d) {
  if (out_put_ - out_get_ >= kOutputSize) {
    ++dropped_;
    return;
  }
  out_[out_put_ % kOutputSize] = d;
  ++out_put_;
}

}  // namespace modem
