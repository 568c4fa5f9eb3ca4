// The receiver's front end: mix the band's centre to zero and low-pass and
// decimate to about 1000 complex samples a second.
#pragma once

#include <algorithm>
#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "modem/modem_settings.h"
#include "modem/nco.h"

namespace modem {

class FrontEnd {
 public:
  using cfloat = std::complex<float>;
  static constexpr size_t kBlock = 1024;  // input samples handed on at a time

  explicit FrontEnd(const ModemSettings& settings);

  int decimation() const { return decimation_; }
  double decimated_rate() const { return decimated_rate_; }
  // Where the centre of the band is, in Hz.  Called from the sink (or
  // before any input), it applies from the sample after the one just given:
  // how the input was cut into blocks changes nothing.
  void tune(double centre_hz);

  // Mixes and filters up to kBlock samples, calling sink(z, read) for each
  // decimated sample z with how many samples of this block it has read.
  //
  // The low-pass is three running sums of the decimation length in cascade
  // (3D - 2 taps), whose nulls fall on every multiple of the decimated rate,
  // where noise would fold back onto the tones.  Only the samples handed on
  // are filtered, from the last 3D - 2 input samples: with the mixer's
  // phase turning by the same step over them, mixing each sample and
  // filtering is filtering with the taps turned by that step and mixing
  // once.  Nothing is summed from one output to the next, so a NaN or a
  // wild sample leaves nothing once it has passed.
  template <typename Sink>
  void process(const float* in, size_t n, Sink&& sink) {
    if (read_ == 0) {  // tuned before any input
      segment_step_ = step_;
      segments_[0] = Segment{0, step_};
    }
    float* x = x_.data() + history_;
    for (size_t i = 0; i < n; ++i) x[i] = std::min(kLimit, std::max(-kLimit, in[i]));  // and NaN is -kLimit
    size_t i = 0;
    while (n - i >= until_output_) {
      i += until_output_;
      // The segment of D samples since the last output ends here.
      const uint32_t phase = segment_phase_ + static_cast<uint32_t>(decimation_ - 1) * segment_step_;
      const cfloat z = filtered(x + i - 1, phase);
      read_ += until_output_;
      until_output_ = static_cast<size_t>(decimation_);
      sink(z, i);
      // The next segment's phase turns from this one's by this one's step;
      // within it by the step the sink has tuned.
      segment_phase_ = phase + segment_step_;
      const uint32_t next = step_;
      steady_ = next == segment_step_ ? steady_ + 1 : 1;
      segment_step_ = next;
      segments_[static_cast<size_t>(read_ / decimation_) % segments_.size()] = Segment{segment_phase_, segment_step_};
    }
    until_output_ -= n - i;
    read_ += static_cast<int64_t>(n - i);
    std::memmove(x_.data(), x_.data() + n, history_ * sizeof(float));
  }

 private:
  // The most a sample may be beyond full scale.
  static constexpr float kLimit = 1048576.0f;
  static constexpr int kLanes = 4;  // sums kept side by side

  // The decimated sample at the input sample `newest` points to, whose
  // mixer phase is `phase`.
  cfloat filtered(const float* newest, uint32_t phase);
  cfloat filtered_across_retunes(const float* newest);
  void turn_taps(uint32_t step);

  int sample_rate_;
  int decimation_;
  double decimated_rate_;
  int taps_;
  int segments_spanned_;      // by the increments of the phase over the taps
  size_t history_;            // input samples kept before the block: the taps, rounded up to kLanes
  std::vector<float> low_pass_;   // the taps, oldest sample's first, from history_ - taps_ on
  std::vector<float> turned_re_, turned_im_;  // and turned by turned_step_
  uint32_t turned_step_ = 0;
  bool turned_ = false;
  std::vector<float> x_;      // the last history_ input samples, then the block
  uint32_t step_ = 0;         // as tuned
  // Each segment of D input samples between outputs: its first sample's
  // phase and the step within it, the last few by segment number.
  struct Segment {
    uint32_t phase = 0, step = 0;
  };
  std::array<Segment, 8> segments_{};
  uint32_t segment_phase_ = 0, segment_step_ = 0;  // the segment being read
  int64_t steady_ = int64_t{1} << 40;  // segments up to this one at its step (all before the first)
  int64_t read_ = 0;                   // input samples read
  size_t until_output_;
};

}  // namespace modem
