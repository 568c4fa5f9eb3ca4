// The tone filter pair at the decimated rate: for each tone a mixer to zero
// and a filter matched to one bit (a running sum over a bit's length), whose
// output magnitude is the tone's envelope.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace modem {

class ToneFilters {
 public:
  using cfloat = std::complex<float>;

  // The tones lie half the shift either side of the centre.
  ToneFilters(double shift_hz, double decimated_rate, int bit_length);

  // One decimated sample in; the envelopes of the lower and upper tone out.
  void push(cfloat z, float& lower_env, float& upper_env);

 private:
  uint32_t phase_ = 0, step_ = 0;
  int bit_length_;
  std::vector<cfloat> lower_ring_, upper_ring_;
  int pos_ = 0;
  cfloat lower_sum_, upper_sum_;
};

}  // namespace modem
