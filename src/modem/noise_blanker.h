// The noise blanker: clicks (ignition, static crashes, a switch) are short
// and far stronger than the signal and the noise.  A sample whose power is
// many times the recent mean starts a blank that runs from a little before
// it to a little after the last such sample, and the blanked samples are
// silenced before the tone filters, which would otherwise spread a click
// over a whole bit.  A "click" that goes on too long is the signal coming up
// (a carrier after silence, the end of a fade): none of it is blanked (the
// output waits for the decision), and the mean starts again from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modem/history.h"
#include "modem/receiver_tuning.h"

namespace modem {

class NoiseBlanker {
 public:
  NoiseBlanker(int sample_rate, const BlankerTuning& tuning);

  // Writes n samples to out: the input delayed by delay() samples, blanked.
  void process(const float* in, float* out, size_t n);
  int delay() const { return static_cast<int>(ring_.length()); }
  // Samples silenced so far.
  int64_t blanked() const { return blanked_; }

 private:
  BlankerTuning tuning_;
  int pre_, post_, longest_;
  double slow_alpha_, fast_alpha_, hold_alpha_;
  double mean_ = 0.0, fast_ = 0.0;  // power: recent mean outside blanks, and of the last few samples
  double held_ = 0.0;               // the mean, held a while after it falls
  struct Slot {
    float x = 0.0f;
    bool blank = false;
  };
  void set_blank(int64_t from, int64_t to, bool blank);

  History<Slot> ring_;              // the last delay() input samples
  int64_t t_ = 0;                   // input samples seen
  bool in_click_ = false;
  int64_t click_start_ = 0;
  int64_t blank_until_ = -1;        // input sample number
  int64_t blanked_ = 0;
};

}  // namespace modem
