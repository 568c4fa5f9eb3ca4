// The receiver's front end: mix the band's centre to zero and low-pass and
// decimate to about 1000 complex samples a second.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modem/modem_settings.h"

namespace modem {

class FrontEnd {
 public:
  using cfloat = std::complex<float>;
  static constexpr size_t kBlock = 1024;  // input samples mixed at a time

  explicit FrontEnd(const ModemSettings& settings);

  int decimation() const { return decimation_; }
  double decimated_rate() const { return decimated_rate_; }
  // Where the centre of the band is, in Hz.  Called from the sink, it
  // applies from the sample after the one just given: how the input was cut
  // into blocks changes nothing.
  void tune(double centre_hz);

  // Mixes and filters up to kBlock samples, calling sink(z, read) for each
  // decimated sample z with how many samples of this block it has read.
  template <typename Sink>
  void process(const float* in, size_t n, Sink&& sink) {
    const size_t kept = taps_.size() - 1;  // the samples before this block that the filter still reads
    size_t mixed = 0;
    size_t i = next_output_;
    for (; i < n; i += static_cast<size_t>(decimation_)) {
      mix(in, mixed, i + 1);
      mixed = i + 1;
      sink(filter(i), i + 1);
    }
    mix(in, mixed, n);
    next_output_ = i - n;
    shift(n, kept);
  }

 private:
  void mix(const float* in, size_t from, size_t to);
  cfloat filter(size_t i) const;  // the low-pass's output at block sample i
  void shift(size_t n, size_t kept);

  int sample_rate_;
  int decimation_;
  double decimated_rate_;
  uint32_t phase_ = 0, step_ = 0;
  std::vector<float> taps_;
  std::vector<float> mixed_re_, mixed_im_;  // the filter's memory, then the block
  size_t next_output_ = 0;                   // block offset of the next decimated output
};

}  // namespace modem
