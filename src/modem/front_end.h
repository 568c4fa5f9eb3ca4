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
  // Where the centre of the band is, in Hz; applies from the next block on.
  void tune(double centre_hz);

  // Mixes and filters up to kBlock samples.  Writes the decimated samples to
  // out (room for kBlock / decimation() + 1) and, for each, how many samples
  // of this block it has read (ends); returns how many there are.
  size_t process(const float* in, size_t n, cfloat* out, uint32_t* ends);

 private:
  int sample_rate_;
  int decimation_;
  double decimated_rate_;
  uint32_t phase_ = 0, step_ = 0;
  std::vector<float> taps_;
  std::vector<float> mixed_re_, mixed_im_;  // the filter's memory, then the block
  size_t next_output_ = 0;                   // block offset of the next decimated output
};

}  // namespace modem
