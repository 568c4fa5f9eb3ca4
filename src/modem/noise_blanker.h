// The noise blanker: clicks (ignition, static crashes, a switch) are short
// and far stronger than the signal and the noise.  A sample whose power is
// many times the recent mean starts a blank that runs from a little before
// it to a little after the last such sample, and the blanked samples are
// silenced before the tone filters, which would otherwise spread a click
// over a whole bit.  A "click" that goes on too long is the signal coming up
// (a carrier after silence, the end of a fade): none of it is blanked (the
// output waits for the decision), and the mean starts again from it.
//
// Clicks are rare: a run of samples none of which can reach the threshold,
// whatever the means do within it, is taken at once (its greatest power
// against the least the held mean can fall to), and the means step over it
// as sums weighted the way sample-by-sample updates would weigh them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "modem/fifo.h"
#include "modem/receiver_tuning.h"

namespace modem {

class NoiseBlanker {
 public:
  NoiseBlanker(int sample_rate, const BlankerTuning& tuning);

  // Writes n samples to out: the input delayed by delay() samples, blanked.
  void process(const float* in, float* out, size_t n);
  int delay() const { return static_cast<int>(tail_.size()); }
  // Samples silenced so far.
  int64_t blanked() const { return blanked_; }

  // Samples taken at once where none can be a click.
  static constexpr int kRun = 32;

 private:
  // One sample's decision, taken at t_.
  void decide(float x);
  // kRun samples with no click among them.
  void step_over_run(const float* x);
  // Blanks end at blank_until_ while a click lasts; none ends before from.
  void unblank_from(int64_t from);

  BlankerTuning tuning_;
  int pre_, post_, longest_;
  double slow_alpha_, fast_alpha_, hold_alpha_;
  // The same over a run, in kChunks chunks whose means go on side by side
  // from nothing and are then joined: what a chunk leaves of the mean at
  // its start, what the mean at each place in a chunk keeps of it, what the
  // held mean keeps of the mean at each place of the run by the run's end;
  // for the fast mean, what the run leaves of it and what each sample's
  // power adds to it; the least the held mean can fall to within a run.
  // (Two chunks side by side, in the compiler's vectors: chunks 0 and 1,
  // then 2 and 3, for each place in a chunk.)
  static constexpr int kChunks = 4, kChunk = kRun / kChunks;
  typedef double Dual __attribute__((vector_size(16)));
  double chunk_left_;
  double slow_kept_[kChunk];
  Dual hold_kept_[kChunk][2];
  double fast_left_;
  Dual fast_weight_[kChunk][2];
  double hold_left_, slow_floor_, hold_floor_;
  double mean_ = 0.0, fast_ = 0.0;  // power: recent mean outside blanks, and of the last few samples
  double held_ = 0.0;               // the mean, held a while after it falls

  struct Blank {
    int64_t from, to;  // input sample numbers, both blanked
  };
  Fifo<Blank> blanks_;       // not yet wholly written out, oldest first
  std::vector<float> tail_;  // the last delay() input samples
  int64_t t_ = 0;            // input samples seen
  bool in_click_ = false;
  int64_t click_start_ = 0;
  int64_t blank_until_ = -1;  // input sample number
  int64_t blanked_ = 0;
};

}  // namespace modem
