// The tone filter pair at the decimated rate: for each tone a mixer to zero
// and a filter matched to one bit (a running sum over a bit's length): the
// tone's correlation over the last bit, whose magnitude is its envelope and
// whose phase is the tone's against a free-running oscillator at the tone's
// nominal frequency.  The correlations come out at every step-th sample:
// each is the whole sum over the bit, whatever the step, so the stages after
// them run at the lowest rate that still places a bit finely enough.
#pragma once

#include <complex>
#include <cstdint>

#include "modem/history.h"

namespace modem {

class ToneFilters {
 public:
  using cfloat = std::complex<float>;

  // The tones lie half the shift either side of the centre.
  ToneFilters(double shift_hz, double decimated_rate, int bit_length, int step = 1);

  // One decimated sample in; at every step-th, true with the lower and
  // upper tone's correlations out.
  bool push(cfloat z, cfloat& lower, cfloat& upper);
  int step() const { return step_out_; }

 private:
  uint32_t phase_ = 0, step_ = 0;
  int bit_length_;
  struct Pair {
    cfloat lower, upper;
  };
  History<Pair> bit_;     // the last bit's mixer outputs
  int since_sum_ = 0;     // pushes since the sums were taken afresh
  int step_out_, until_out_;
  cfloat lower_sum_, upper_sum_;
};

}  // namespace modem
