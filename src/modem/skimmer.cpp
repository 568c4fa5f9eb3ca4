#include "modem/skimmer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "modem/baudot_text.h"
#include "modem/nco.h"

namespace modem {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kAverageWeight = 0.25f;   // each frame's weight in the average: about a second
constexpr float kFoundRatio = 6.3f;       // each tone 8 dB over the noise around it
constexpr float kPresentRatio = 4.0f;     // a channel's tones still there: both 6 dB over it
constexpr float kOneToneRatio = 10.0f;    //   or one 10 dB over it (the other faded)
constexpr float kSmoothHz = 10.0f;        // the spectrum searched is smoothed this far either side
constexpr float kShiftToleranceHz = 12.0f;  // a pair's tones this near the shift apart
constexpr float kPeakHz = 30.0f;          // a tone is the strongest this near it
constexpr float kClaimHz = 40.0f;         // a tone this near another signal's is that signal's
constexpr float kKeyedCorrelation = -0.2f;  // the tones' powers at most this correlated
constexpr int kUnkeyedFrames = 8;         // about two seconds of two tones on, not keyed
constexpr int kHitsToStart = 3;           // frames of four a pair must be seen in
constexpr float kFloorBlockHz = 400.0f;   // the noise is measured in blocks this wide
constexpr float kQuarterToMean = 1.33f;   // the averaged noise's mean over its lower quartile
constexpr int kBaseRate = 8000;           // a channel runs at about this rate
constexpr int kNominalMark = 2125;        // and its receiver's tones are these

float to_db(float power) { return 10.0f * std::log10(std::max(power, 1e-20f)); }

// A frame about a bit long (20 ms or more).
int short_frame_size(int rate) {
  int size = 128;
  while (static_cast<float>(size) < 0.02f * static_cast<float>(rate)) size *= 2;
  return size;
}

int frame_size(int rate) {
  int size = 256;
  while (static_cast<float>(rate) / static_cast<float>(size) > 6.0f) size *= 2;
  return size;
}

// A Blackman-windowed sinc low-pass: `length` taps, cutoff in cycles a sample.
std::vector<float> low_pass(int length, double cutoff) {
  std::vector<float> taps(length);
  const double mid = (length - 1) / 2.0;
  double sum = 0.0;
  for (int i = 0; i < length; ++i) {
    const double t = i - mid;
    const double sinc = t == 0.0 ? 2.0 * cutoff : std::sin(2.0 * kPi * cutoff * t) / (kPi * t);
    const double w = 0.42 - 0.5 * std::cos(2.0 * kPi * i / (length - 1)) + 0.08 * std::cos(4.0 * kPi * i / (length - 1));
    taps[i] = static_cast<float>(sinc * w);
    sum += taps[i];
  }
  for (float& v : taps) v = static_cast<float>(v / sum);
  return taps;
}

// A history of complex samples read as one run of the newest `size`, oldest first.
struct Ring {
  explicit Ring(size_t n) : size(n), re(2 * n, 0.0f), im(2 * n, 0.0f) {}
  void push(float r, float i) {
    re[put] = re[put + size] = r;
    im[put] = im[put + size] = i;
    if (++put == size) put = 0;
  }
  // Taps applied to the run (the taps are symmetric, so order does not matter).
  void filter(const std::vector<float>& taps, float& r, float& i) const {
    const float* a = re.data() + put;
    const float* b = im.data() + put;
    float sr = 0.0f, si = 0.0f;
    for (size_t k = 0; k < size; ++k) {
      sr += taps[k] * a[k];
      si += taps[k] * b[k];
    }
    r = sr;
    i = si;
  }
  size_t size;
  std::vector<float> re, im;
  size_t put = 0;
};

int decimation_for(int rate) {
  int d = std::max(1, rate / kBaseRate);
  while (d > 1 && rate % d != 0) --d;
  return d;
}

}  // namespace

// One signal's receiver: the band mixed down to the pair's centre, filtered
// and decimated in two steps (a short filter against aliasing at the input's
// rate, then one that keeps the signal's own band), mixed up onto the
// nominal tones and decoded.
class Skimmer::Channel {
 public:
  Channel(int in_rate, float lower_hz, int shift_hz, const SkimmerOptions& o, int64_t start_sample)
      : decimation(decimation_for(in_rate)),
        out_rate(in_rate / decimation),
        lower_hz(lower_hz),
        shift_hz(shift_hz),
        start_sample(start_sample),
        demod(settings(out_rate, shift_hz, o), o.receiver),
        decoder(o.usos),
        first_(decimation > 1 ? 8 * decimation + 1 : 1),
        second_(65) {
    step_ = phase_step(lower_hz + shift_hz / 2.0, in_rate);
    up_step_ = phase_step(kNominalMark + shift_hz / 2.0, out_rate);
    if (decimation > 1) taps1_ = low_pass(static_cast<int>(first_.size), 0.5 / decimation);
    taps2_ = low_pass(static_cast<int>(second_.size), (shift_hz / 2.0 + 500.0) / out_rate);
    out_.reserve(8192);
  }

  static ModemSettings settings(int rate, int shift, const SkimmerOptions& o) {
    ModemSettings s;
    s.sample_rate = rate;
    s.mark_hz = kNominalMark;
    s.shift_hz = shift;
    s.reverse = o.reverse;
    s.baud_centi = o.baud_centi;
    return s;
  }

  void process(const float* in, size_t n) {
    const SineTable& sine = SineTable::get();
    out_.clear();
    for (size_t i = 0; i < n; ++i) {
      const float x = in[i];
      const float r = x * sine.cos_nearest(phase_);
      const float q = -x * sine.sin_nearest(phase_);
      phase_ += step_;
      float zr = r, zi = q;
      if (decimation > 1) {
        first_.push(r, q);
        if (++count_ < decimation) continue;
        count_ = 0;
        first_.filter(taps1_, zr, zi);
      }
      second_.push(zr, zi);
      float yr, yi;
      second_.filter(taps2_, yr, yi);
      // Up onto the nominal tones: the real part of y e^(i up).
      out_.push_back(2.0f * (yr * sine.cos_nearest(up_phase_) - yi * sine.sin_nearest(up_phase_)));
      up_phase_ += up_step_;
    }
    if (!out_.empty()) demod.process(out_.data(), out_.size());
  }

  // The input sample of a code's decimated sample count.
  int64_t input_sample(int64_t channel_samples) const { return start_sample + channel_samples * decimation; }

  const int decimation;
  const int out_rate;
  const float lower_hz;
  const int shift_hz;
  const int64_t start_sample;
  int64_t last_seen = 0;
  bool present_before = false;
  int unkeyed_frames = 0;
  Demodulator demod;
  TextDecoder decoder;
  CallFinder calls;

 private:
  Ring first_, second_;
  std::vector<float> taps1_, taps2_;
  uint32_t phase_ = 0, step_ = 0;
  uint32_t up_phase_ = 0, up_step_ = 0;
  int count_ = 0;
  std::vector<float> out_;
};

Skimmer::Skimmer(int sample_rate, const SkimmerOptions& options)
    : rate_(std::max(sample_rate, 8000)),
      options_(options),
      size_(frame_size(rate_)),
      bin_hz_(static_cast<float>(rate_) / static_cast<float>(size_)),
      fft_(size_),
      short_size_(short_frame_size(rate_)),
      short_bin_hz_(static_cast<float>(rate_) / static_cast<float>(short_size_)),
      short_fft_(short_size_),
      rules_(rate_) {
  short_window_ = hann_window(short_size_, false);
  short_re_.resize(short_size_);
  short_im_.resize(short_size_);
  short_power_.assign(static_cast<size_t>(kKeyingHops) * (short_size_ / 2), 0.0f);
  const float high = options_.high_hz > 0.0f ? options_.high_hz : rate_ / 2.0f - 300.0f;
  low_bin_ = std::max(2, static_cast<int>(options_.low_hz / bin_hz_));
  high_bin_ = std::min(size_ / 2 - 2, static_cast<int>(high / bin_hz_));
  window_ = hann_window(size_, true);
  input_.resize(size_);
  re_.resize(size_);
  im_.resize(size_);
  average_.assign(size_ / 2, 1e-20f);
  floor_.assign(size_ / 2, 1e-20f);
  smooth_.assign(size_ / 2, 0.0f);
  newest_.assign(size_ / 2, 0.0f);
  scratch_.resize(size_ / 2);
  history_.assign(static_cast<size_t>(kHistorySeconds * rate_), 0.0f);
  prime_.assign(4096, 0.0f);
  const int n = std::max(0, options_.channels);
  signals_.resize(n);
  channels_.resize(n);
  candidates_.reserve(256);
  frame_pairs_.reserve(1024);
  text_.reserve(1024);
  spots_.reserve(64);
}

Skimmer::~Skimmer() = default;

void Skimmer::process(const int16_t* in, size_t n) {
  convert_.resize(std::min<size_t>(n, 4096));
  while (n > 0) {
    const size_t m = std::min(n, convert_.size());
    for (size_t i = 0; i < m; ++i) convert_[i] = static_cast<float>(in[i]) * (1.0f / 32768.0f);
    process(convert_.data(), m);
    in += m;
    n -= m;
  }
}

void Skimmer::process(const float* in, size_t n) {
  if (options_.channels <= 0) {
    samples_ += static_cast<int64_t>(n);
    return;
  }
  // Up to each frame's end at a time, so that a channel started at a frame
  // takes over from the history exactly where it ends.
  while (n > 0) {
    const size_t m = std::min(n, input_.size() - fill_);
    run(in, m);
    in += m;
    n -= m;
  }
}

void Skimmer::run(const float* in, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    input_[fill_ + i] = in[i];
    history_[history_put_] = in[i];
    if (++history_put_ == history_.size()) history_put_ = 0;
  }
  // The short frames, every half frame, from the history's newest samples.
  for (size_t i = 0; i < n; ++i) {
    if (++short_fill_ < static_cast<size_t>(short_size_ / 2)) continue;
    short_fill_ = 0;
    if (history_fill_ + static_cast<int64_t>(i) + 1 >= short_size_) {
      const size_t size = history_.size();
      const size_t newest = (history_put_ + size - n + i) % size;
      for (int k = 0; k < short_size_; ++k) {
        short_re_[k] = history_[(newest + size + 1 - short_size_ + k) % size] * short_window_[k];
        short_im_[k] = 0.0f;
      }
      short_frame();
    }
  }
  history_fill_ = std::min<int64_t>(history_fill_ + static_cast<int64_t>(n), static_cast<int64_t>(history_.size()));
  fill_ += n;
  samples_ += static_cast<int64_t>(n);
  for (size_t s = 0; s < channels_.size(); ++s) {
    if (!channels_[s]) continue;
    channels_[s]->process(in, n);
    drain(static_cast<int>(s));
  }
  if (fill_ == input_.size()) {
    frame();
    fill_ = 0;
  }
}

void Skimmer::finish() {
  for (size_t s = 0; s < channels_.size(); ++s) {
    if (!channels_[s]) continue;
    channels_[s]->demod.finish();
    drain(static_cast<int>(s));
  }
}

void Skimmer::frame() {
  for (int i = 0; i < size_; ++i) {
    re_[i] = input_[i] * window_[i];
    im_[i] = 0.0f;
  }
  fft_.transform(re_.data(), im_.data());
  const float weight = frames_ == 0 ? 1.0f : kAverageWeight;
  for (int bin = low_bin_ - 2; bin < high_bin_ + 2; ++bin) {
    const float power = re_[bin] * re_[bin] + im_[bin] * im_[bin];
    newest_[bin] = power;
    average_[bin] += weight * (power - average_[bin]);
  }
  ++frames_;
  find_floor();
  for (size_t s = 0; s < channels_.size(); ++s)
    if (channels_[s]) measure(static_cast<int>(s));
  if (frames_ >= 4) search();
}

void Skimmer::short_frame() {
  short_fft_.transform(short_re_.data(), short_im_.data());
  float* row = short_power_.data() + static_cast<size_t>(short_row_) * (short_size_ / 2);
  for (int b = 0; b < short_size_ / 2; ++b) row[b] = short_re_[b] * short_re_[b] + short_im_[b] * short_im_[b];
  if (++short_row_ == kKeyingHops) short_row_ = 0;
  ++short_frames_;
}

// The correlation of the two tones' powers over the last short frames: near
// -1 for one sender keying between them, near 0 or above for two carriers.
float Skimmer::keying(float lower_hz, int shift_hz) const {
  const int half = short_size_ / 2;
  const int a = static_cast<int>(std::lround(lower_hz / short_bin_hz_));
  const int b = static_cast<int>(std::lround((lower_hz + static_cast<float>(shift_hz)) / short_bin_hz_));
  const int rows = static_cast<int>(std::min<int64_t>(short_frames_, kKeyingHops));
  if (a < 0 || b >= half || rows < kKeyingHops / 4) return 0.0f;
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (int r = 0; r < rows; ++r) {
    const float* row = short_power_.data() + static_cast<size_t>(r) * half;
    const double x = row[a], y = row[b];
    sa += x;
    sb += y;
    saa += x * x;
    sbb += y * y;
    sab += x * y;
  }
  const double n = rows;
  const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
  if (va <= 0.0 || vb <= 0.0) return 0.0f;
  return static_cast<float>((sab - sa * sb / n) / std::sqrt(va * vb));
}

// The noise under each bin, from the average over its block.
void Skimmer::find_floor() {
  const int block = std::max(16, static_cast<int>(kFloorBlockHz / bin_hz_));
  for (int from = low_bin_ - 2; from < high_bin_ + 2; from += block) {
    int to = std::min(from + block, high_bin_ + 2);
    int start = from;
    if (to - from < block / 2) start = std::max(low_bin_ - 2, to - block);  // a short last block borrows
    const int n = to - start;
    std::copy(average_.begin() + start, average_.begin() + to, scratch_.begin());
    // The lower quarter is noise even where signals and their sidebands
    // cover half the block; scaled to the noise's mean.
    std::nth_element(scratch_.begin(), scratch_.begin() + n / 4, scratch_.begin() + n);
    const float noise = std::max(scratch_[n / 4] * kQuarterToMean, 1e-20f);
    std::fill(floor_.begin() + from, floor_.begin() + to, noise);
  }
}

// The signal's power from the averaged spectrum over its tones and the
// keying's sidebands (between narrow tones as well), over the noise in 3 kHz.
float Skimmer::snr_of(float lower_hz, int shift_hz) const {
  const float span = 1.5f * static_cast<float>(options_.baud_centi) / 100.0f;
  auto sum = [&](float from_hz, float to_hz, float& signal, float& noise) {
    const int from = std::max(low_bin_ - 2, static_cast<int>(std::lround(from_hz / bin_hz_)));
    const int to = std::min(high_bin_ + 1, static_cast<int>(std::lround(to_hz / bin_hz_)));
    for (int b = from; b <= to; ++b) {
      signal += average_[b] - floor_[b];
      noise = floor_[b];
    }
  };
  float signal = 0.0f, noise = 0.0f;
  const float upper = lower_hz + static_cast<float>(shift_hz);
  if (shift_hz < 300) {
    sum(lower_hz - span, upper + span, signal, noise);
  } else {
    sum(lower_hz - span, lower_hz + span, signal, noise);
    sum(upper - span, upper + span, signal, noise);
  }
  if (noise <= 0.0f) return 0.0f;
  return to_db(std::max(signal, 1e-20f) / (noise * 3000.0f / bin_hz_));
}

void Skimmer::measure(int slot) {
  Channel& ch = *channels_[slot];
  SkimSignal& sig = signals_[slot];
  const TuningInfo t = ch.demod.tuning();
  // Its place as the receiver follows it while it copies; once the signal
  // has gone the receiver's tuning wanders on in the noise, and the station
  // stays where it was heard.
  const float reverse_hz = options_.reverse ? static_cast<float>(ch.shift_hz) : 0.0f;
  if (t.squelch_open) sig.mark_hz = ch.lower_hz + t.offset_hz + reverse_hz;
  sig.copying = t.squelch_open;
  sig.other_rate = t.other_rate;
  const float lower = sig.mark_hz - reverse_hz;
  float ratio[2] = {0.0f, 0.0f};
  for (int tone = 0; tone < 2; ++tone) {
    const float hz = lower + (tone == 1 ? static_cast<float>(ch.shift_hz) : 0.0f);
    const int centre = static_cast<int>(std::lround(hz / bin_hz_));
    if (centre - 1 < low_bin_ - 2 || centre + 1 >= high_bin_ + 2) continue;
    // From the newest frame: the average holds a strong signal for seconds after it goes.
    for (int b = centre - 1; b <= centre + 1; ++b) ratio[tone] = std::max(ratio[tone], newest_[b] / floor_[b]);
  }
  const bool present = (ratio[0] > kPresentRatio && ratio[1] > kPresentRatio) || ratio[0] > kOneToneRatio ||
                       ratio[1] > kOneToneRatio;
  // Both tones on and not keyed against each other: two signals' tones
  // taken for one's (two carriers come up together), which would keep both
  // signals from being found while it lives.
  const bool both = ratio[0] > kPresentRatio && ratio[1] > kPresentRatio;
  ch.unkeyed_frames = both && keying(lower, ch.shift_hz) > kKeyedCorrelation ? ch.unkeyed_frames + 1 : 0;
  if (ch.unkeyed_frames >= kUnkeyedFrames) ch.last_seen = -static_cast<int64_t>(kDropSeconds * rate_) - 1;
  // Twice running, for noise alone now and then lifts a bin.
  else if (present && ch.present_before) {
    ch.last_seen = samples_;
    sig.snr_db = snr_of(lower, ch.shift_hz);
  }
  ch.present_before = present;
  if (samples_ - ch.last_seen > static_cast<int64_t>(kDropSeconds * rate_)) {
    ch.demod.finish();
    drain(slot);
    channels_[slot].reset();
    signals_[slot] = SkimSignal{};
  }
}

void Skimmer::search() {
  // Pairs of peaks a shift apart, each tone over the noise around it.
  frame_pairs_.clear();
  // Smoothed over about half the bit rate, a tone is one hump however its
  // keying splits it into lines.
  const int half = std::max(1, static_cast<int>(std::lround(kSmoothHz / bin_hz_)));
  for (int b = low_bin_; b < high_bin_; ++b) {
    float sum = 0.0f;
    for (int k = b - half; k <= b + half; ++k) sum += average_[std::clamp(k, low_bin_ - 2, high_bin_ + 1)];
    smooth_[b] = sum / static_cast<float>(2 * half + 1);
  }
  // A tone is the greatest within kPeakHz: not a sideband of its keying.
  const int reach = std::max(2, static_cast<int>(std::lround(kPeakHz / bin_hz_)));
  auto peak = [&](int b) {
    const float v = smooth_[b];
    for (int k = std::max(low_bin_, b - reach); k <= std::min(high_bin_ - 1, b + reach); ++k)
      if (smooth_[k] > v) return false;
    return true;
  };
  // The humps' peaks lean towards each other: the keying's sidebands lie
  // mostly between the tones.
  const int tolerance = std::max(1, static_cast<int>(std::lround(kShiftToleranceHz / bin_hz_)));
  for (int shift : kShifts) {
    const float bins = static_cast<float>(shift) / bin_hz_;
    for (int m = low_bin_; m < high_bin_; ++m) {
      const float rm = smooth_[m] / floor_[m];
      if (rm < kFoundRatio || !peak(m)) continue;
      const int u0 = static_cast<int>(std::lround(static_cast<float>(m) + bins));
      if (u0 + tolerance >= high_bin_) break;
      int u = u0;
      for (int b = u0 - tolerance; b <= u0 + tolerance; ++b)
        if (smooth_[b] > smooth_[u]) u = b;
      const float ru = smooth_[u] / floor_[u];
      if (ru < kFoundRatio || !peak(u)) continue;
      if (frame_pairs_.size() < frame_pairs_.capacity())
        frame_pairs_.push_back({m, shift, std::min(rm, ru), 0, 0, false});
    }
  }
  std::sort(frame_pairs_.begin(), frame_pairs_.end(),
            [](const Candidate& a, const Candidate& b) { return a.score > b.score; });

  // Each tone belongs to one signal: the channels' first, then the strongest pairs'.
  auto near_tone = [&](float hz, float lower, int shift) {
    return std::fabs(hz - lower) < kClaimHz || std::fabs(hz - lower - static_cast<float>(shift)) < kClaimHz;
  };
  auto claimed = [&](float lower, int shift, size_t upto) {
    const float upper = lower + static_cast<float>(shift);
    for (size_t s = 0; s < channels_.size(); ++s) {
      if (!channels_[s]) continue;
      // Where it was found and where its AFC has taken it.
      const int cs = channels_[s]->shift_hz;
      const float now = signals_[s].mark_hz - (options_.reverse ? static_cast<float>(cs) : 0.0f);
      for (const float cl : {now, channels_[s]->lower_hz})
        if (near_tone(lower, cl, cs) || near_tone(upper, cl, cs)) return true;
    }
    for (size_t k = 0; k < upto; ++k) {
      const Candidate& p = frame_pairs_[k];
      if (!p.seen) continue;
      const float pl = static_cast<float>(p.lower_bin) * bin_hz_;
      if (near_tone(lower, pl, p.shift_hz) || near_tone(upper, pl, p.shift_hz)) return true;
    }
    return false;
  };
  // Two signals' tones a shift apart are not keyed against each other.
  for (size_t k = 0; k < frame_pairs_.size(); ++k) {
    Candidate& p = frame_pairs_[k];
    const float lower = static_cast<float>(p.lower_bin) * bin_hz_;
    p.seen = keying(lower, p.shift_hz) <= kKeyedCorrelation && !claimed(lower, p.shift_hz, k);
  }

  // A pair seen in three frames of four becomes a signal.
  for (Candidate& c : candidates_) c.seen = false;
  for (const Candidate& p : frame_pairs_) {
    if (!p.seen) continue;
    Candidate* match = nullptr;
    for (Candidate& c : candidates_)
      if (c.shift_hz == p.shift_hz && std::abs(c.lower_bin - p.lower_bin) <= 2) match = &c;
    if (match == nullptr) {
      if (candidates_.size() == candidates_.capacity()) continue;
      candidates_.push_back({p.lower_bin, p.shift_hz, p.score, 0, 0, false});
      match = &candidates_.back();
    }
    if (match->seen) continue;
    match->seen = true;
    match->lower_bin = p.lower_bin;
    match->score = p.score;
    ++match->hits;
  }
  for (Candidate& c : candidates_)
    if (!c.seen) ++c.misses;
  std::erase_if(candidates_, [](const Candidate& c) { return c.misses > 1; });

  for (Candidate& c : candidates_) {
    if (c.hits < kHitsToStart || !c.seen) continue;
    // Where the lower tone's peak lies between bins.
    const int m = c.lower_bin;
    const float a = to_db(smooth_[m - 1]), b = to_db(smooth_[m]), d = to_db(smooth_[m + 1]);
    const float den = a - 2.0f * b + d;
    const float delta = den < 0.0f ? std::clamp(0.5f * (a - d) / den, -0.5f, 0.5f) : 0.0f;
    const float lower = (static_cast<float>(m) + delta) * bin_hz_;
    if (claimed(lower, c.shift_hz, 0)) {
      c.misses = 2;
      continue;
    }

    int slot = -1;
    for (size_t s = 0; s < channels_.size(); ++s)
      if (!channels_[s]) {
        slot = static_cast<int>(s);
        break;
      }
    if (slot < 0) break;
    start(slot, lower, c.shift_hz);
    c.misses = 2;
  }
  std::erase_if(candidates_, [](const Candidate& c) { return c.misses > 1; });
}

void Skimmer::start(int slot, float lower_hz, int shift_hz) {
  const int64_t back = history_fill_;
  // Where the history reaches back to the input's start, the signal may have
  // been on from its first sample: noise goes first.
  const int64_t prime = samples_ - back == 0 ? static_cast<int64_t>(kPrimeSeconds * rate_) : 0;
  channels_[slot] = std::make_unique<Channel>(rate_, lower_hz, shift_hz, options_, samples_ - back - prime);
  Channel& ch = *channels_[slot];
  ch.last_seen = samples_;
  ++found_;
  SkimSignal& sig = signals_[slot];
  sig = SkimSignal{};
  // The lowest number no other signal has.
  for (int number = 1;; ++number) {
    bool used = false;
    for (const SkimSignal& s : signals_) used = used || s.number == number;
    if (!used) {
      sig.number = number;
      break;
    }
  }
  sig.mark_hz = lower_hz + (options_.reverse ? static_cast<float>(shift_hz) : 0.0f);
  sig.shift_hz = shift_hz;
  sig.id = found_;
  sig.found_sample = samples_;
  // Noise as the band's around the signal, for a signal that was on from
  // the input's start (the band busy when the skimmer starts): the
  // receiver, like the main one, must hear the noise before a carrier.
  const int bin = std::clamp(static_cast<int>(std::lround(lower_hz / bin_hz_)), low_bin_, high_bin_ - 1);
  std::mt19937 rng(static_cast<uint32_t>(found_));
  std::normal_distribution<float> noise(0.0f, std::sqrt(floor_[bin] * static_cast<float>(size_) / 6.0f));
  for (int64_t done = 0; done < prime;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(prime - done, static_cast<int64_t>(prime_.size())));
    for (size_t i = 0; i < n; ++i) prime_[i] = noise(rng);
    ch.process(prime_.data(), n);
    done += static_cast<int64_t>(n);
  }
  // The history, oldest first, so that the channel copies from before it was found.
  const size_t size = history_.size();
  const size_t first = (history_put_ + size - static_cast<size_t>(back)) % size;
  const size_t run1 = std::min(static_cast<size_t>(back), size - first);
  ch.process(history_.data() + first, run1);
  if (static_cast<size_t>(back) > run1) ch.process(history_.data(), static_cast<size_t>(back) - run1);
  drain(slot);
  measure(slot);
}

void Skimmer::drain(int slot) {
  Channel& ch = *channels_[slot];
  SkimSignal& sig = signals_[slot];
  for (DecodedCode d; ch.demod.take(d);) {
    const uint8_t c = ch.decoder.decode(d.code);
    if (c == 0) continue;
    const int64_t at = ch.input_sample(d.sample);
    if (sig.first_text_sample < 0) sig.first_text_sample = at;
    const char ch_c = static_cast<char>(c);
    text_.push_back({sig.number, sig.id, ch_c, at});
    const size_t len = std::strlen(sig.text);
    const char shown = (ch_c == 0x0D || ch_c == 0x0A) ? ' ' : ch_c;
    if (len < static_cast<size_t>(SkimSignal::kTextSize)) {
      sig.text[len] = shown;
      sig.text[len + 1] = '\0';
    } else {
      std::memmove(sig.text, sig.text + 1, len - 1);
      sig.text[len - 1] = shown;
    }
    const bool cq = ch.calls.put(ch_c);
    if (ch.calls.call()[0] != '\0') std::memcpy(sig.call, ch.calls.call(), kCallSize);
    if (!cq) continue;
    Spot s;
    std::memcpy(s.call, ch.calls.ready(), kCallSize);
    const double mark = sig.mark_hz;
    const double rf = rf_hz(mark);
    s.frequency_khz = rf > 0.0 ? rf / 1000.0 : mark / 1000.0;
    s.snr_db = static_cast<int>(std::lround(sig.snr_db));
    s.baud = static_cast<int>(std::lround(options_.baud_centi / 100.0));
    s.sample = at;
    s.channel = sig.number;
    if (rules_.admit(s)) spots_.push_back(s);
  }
}

bool Skimmer::take_text(SkimText& out) {
  if (text_next_ >= text_.size()) {
    text_.clear();
    text_next_ = 0;
    return false;
  }
  out = text_[text_next_++];
  return true;
}

bool Skimmer::take_spot(Spot& out) {
  if (spots_next_ >= spots_.size()) {
    spots_.clear();
    spots_next_ = 0;
    return false;
  }
  out = spots_[spots_next_++];
  return true;
}

}  // namespace modem
