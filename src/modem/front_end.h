// The receiver's front end: mix the band's centre to zero and low-pass and
// decimate to about 1000 complex samples a second.
#pragma once

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>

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
  // Where the centre of the band is, in Hz.  Called from the sink, it
  // applies from the sample after the one just given: how the input was cut
  // into blocks changes nothing.
  void tune(double centre_hz);

  // Mixes and filters up to kBlock samples, calling sink(z, read) for each
  // decimated sample z with how many samples of this block it has read.
  //
  // The low-pass is three running sums of the decimation length in cascade
  // (3D - 2 taps), whose nulls fall on every multiple of the decimated rate,
  // where noise would fold back onto the tones.  It is built as a cascaded
  // integrator-comb: three sums at the input rate, three differences at the
  // decimated one, in integers that wrap, so that no rounding builds up.
  template <typename Sink>
  void process(const float* in, size_t n, Sink&& sink) {
    const SineTable& sine = SineTable::get();
    // Held in locals, so that the loop keeps them in registers.
    uint32_t phase = phase_, step = step_;
    Cic re = re_, im = im_;
    int until = until_output_;
    for (size_t i = 0; i < n; ++i) {
      const float x = std::min(kLimit, std::max(-kLimit, in[i] * kScale));  // and NaN is -kLimit
      re.integrate(static_cast<int64_t>(x * sine.cos_nearest(phase)));
      im.integrate(static_cast<int64_t>(-x * sine.sin_nearest(phase)));
      phase += step;
      if (--until == 0) {
        until = decimation_;
        sink(cfloat(re.comb() * gain_, im.comb() * gain_), i + 1);
        step = step_;  // the sink may have retuned
      }
    }
    phase_ = phase;
    re_ = re;
    im_ = im;
    until_output_ = until;
  }

 private:
  // Full scale as an integer, and the most a sample may be beyond it.
  static constexpr float kScale = 16777216.0f;  // 2^24
  static constexpr float kLimit = 1048576.0f * kScale;

  // One of the mixer's outputs through the three sums and differences.
  struct Cic {
    uint64_t sum1 = 0, sum2 = 0, sum3 = 0;
    uint64_t last1 = 0, last2 = 0, last3 = 0;
    void integrate(int64_t x) {
      sum1 += static_cast<uint64_t>(x);
      sum2 += sum1;
      sum3 += sum2;
    }
    float comb() {
      const uint64_t d1 = sum3 - last1;
      last1 = sum3;
      const uint64_t d2 = d1 - last2;
      last2 = d1;
      const uint64_t d3 = d2 - last3;
      last3 = d2;
      return static_cast<float>(static_cast<int64_t>(d3));
    }
  };

  int sample_rate_;
  int decimation_;
  double decimated_rate_;
  float gain_;  // from the sums' integers back to full scale
  uint32_t phase_ = 0, step_ = 0;
  Cic re_, im_;
  int until_output_;
};

}  // namespace modem
