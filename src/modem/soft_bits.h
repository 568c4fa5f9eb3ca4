// The receiver's soft decisions: the two tones' correlations (and their
// envelopes) for the last kHistory decimated samples and, from the tone
// levels, the log-likelihood
// ratio of mark against space at any position among them.  Positions are
// fixed-point decimated sample numbers (kFrac fractional bits).
#pragma once

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modem/history.h"
#include "modem/receiver_tuning.h"
#include "modem/tone_levels.h"

namespace modem {

class SoftBits {
 public:
  static constexpr int kFrac = 16;
  static constexpr int64_t kOne = int64_t{1} << kFrac;
  static constexpr int kHistory = 4096;  // decimated samples kept

  // bit_length: a bit's length in decimated samples.
  SoftBits(int bit_length, const LevelsTuning& tuning);

  using cfloat = std::complex<float>;

  void push(cfloat mark, cfloat space);
  // The input has ended: the line is taken to idle on mark after it.
  void end();
  bool ended() const { return ended_; }
  // The newest sample's number (-1 before the first).
  int64_t newest() const { return k_; }
  // The oldest position still remembered, with a bit before it.
  int64_t oldest(int64_t bit) const { return (k_ - kHistory + 2) * kOne + bit; }

  // Whether the samples from..to (positions) have arrived; after the end,
  // whether anything can still start at from.
  bool available(int64_t from, int64_t to) const;
  float llr(int64_t pos) const;  // interpolated between samples
  // Whether a tone is there at pos, not just the other one missing: before
  // a carrier comes up and after it goes, the line is neither mark nor
  // space, though a missing mark reads as space.
  bool tone_present(int64_t pos, bool mark) const;
  // Whether neither tone stands out of the noise at pos: no carrier (or
  // one faded into the noise).
  bool carrier_gone(int64_t pos) const;
  // The stronger envelope's power at decimated sample k over the noise's:
  // about 1.5 on average in noise alone; 0 for a sample not remembered.
  float power_over_noise(int64_t k) const;
  // Whether the space tone's envelope is the stronger at pos.
  bool space_stronger(int64_t pos) const;

  // A tone's correlation over the bit a position covers (the nearest
  // sample); zero for one not remembered or past the end.
  cfloat correlation(int64_t pos, bool mark) const;
  // A tone's power where it is on, as measured around a position (noise
  // included), or negative where nothing was measured.
  float measured_level(int64_t pos, bool mark) const;

  // A decision at a position teaches the levels, while learning is allowed.
  void learn(int64_t pos, bool mark);
  void allow_learning(bool allowed) { learning_ = allowed; }
  bool learning() const { return learning_; }
  ToneLevels& levels() { return levels_; }
  const ToneLevels& levels() const { return levels_; }

  // The strongest of the last length values pushed (of all pushed, at
  // first; the values are no less than zero), from the blocks of length
  // values they fall in: the greatest of each block's ends, found once a
  // block has come.
  class RunningPeak {
   public:
    explicit RunningPeak(int length)
        : values_(static_cast<size_t>(length), 0.0f), suffix_(static_cast<size_t>(length) + 1, 0.0f) {}
    float push(float x) {
      // The window is the end of the last block of length values and the
      // start of this one: the greatest of each is at hand, so no branch
      // depends on the data.
      values_[pos_] = x;
      prefix_ = pos_ == 0 ? x : std::max(prefix_, x);
      float peak = prefix_;
      if (++pos_ < values_.size()) {
        peak = std::max(suffix_[pos_], prefix_);
      } else {
        pos_ = 0;
        float run = 0.0f;
        for (size_t i = values_.size(); i-- > 0;) suffix_[i] = run = std::max(run, values_[i]);
      }
      return std::max(0.0f, peak);
    }

   private:
    std::vector<float> values_;  // this block's so far
    std::vector<float> suffix_;  // the greatest from each place to the last block's end
    float prefix_ = 0.0f;        // the greatest of this block's so far
    size_t pos_ = 0;
  };

 private:
  // The sample nearest a position.
  static int64_t nearest(int64_t pos) { return (pos + kOne / 2) >> kFrac; }
  // Sample k has come and is still remembered; kept: or it lies before the
  // first, where the history holds its fill.
  bool remembered(int64_t k) const { return k >= 0 && kept(k); }
  bool kept(int64_t k) const { return k <= k_ && k > k_ - kHistory; }
  // Levels are measured a few bits behind the newest sample (all of them
  // once the input has ended).
  bool levels_measured(int64_t k) const { return k <= k_ - (ended_ ? 0 : lookahead_); }
  float llr_at_index(int64_t k) const;
  // phase: j's place in its bit (j modulo a bit's length).
  void measure_levels(int64_t j, int phase);
  // The same where it is only the window's sums, or false.
  bool levels_from_window(int64_t j, int phase);

  ToneLevels levels_;
  LevelsTuning tuning_;
  int bit_length_;
  int lookahead_;  // samples read past a position for the tones' levels there
  // The envelopes apart from the rest, packed for the scan over each bit.
  struct Envelopes {
    float mark = 0.0f, space = 0.0f;
  };
  History<Envelopes> env_;
  struct Sample {
    cfloat mark_corr, space_corr;
    // Each tone's power where it is on, around the sample: follows fading
    // from bit to bit, selective or flat.
    float mark_level = 0.0f, space_level = 0.0f;
    // Each tone's strongest power over the bit-long piece ending here, and
    // the running sums of the envelopes' powers.
    float piece_m = 0.0f, piece_s = 0.0f;
    double sum_m = 0.0, sum_s = 0.0;
  };
  History<Sample> samples_;
  RunningPeak piece_peak_m_, piece_peak_s_;
  // Each piece's stronger power as the mark's share and the space's (the
  // other tone's share nothing), and whether the mark was the stronger:
  // apart from the rest, for the scan over the window's pieces.
  struct Shares {
    double mark = 0.0, space = 0.0;
    int mark_stronger = 0;
    // The same summed over the window's pieces that end here and a bit,
    // two bits... before (as many as the window holds).
    double window_mark = 0.0, window_space = 0.0;
    int window_mark_stronger = 0;
  };
  History<Shares> shares_;
  // Those window sums, going on without rounding building up: the pieces
  // a whole number of bits apart (each place in a bit its own chain) in
  // blocks of as many as the window holds, each window the end of the last
  // block (summed once, backwards, as the block ends) and the start of
  // this one (summed as it comes).
  struct PieceSums {
    double mark = 0.0, space = 0.0;
    int mark_stronger = 0;
  };
  void sum_window(Shares& here);
  void end_chain_block(const Shares& here);
  std::vector<PieceSums> chain_start_;  // per place in a bit: this block's so far
  std::vector<PieceSums> chain_end_;    // per place and piece of the last block: from it to the block's end
  int chain_place_ = 0;                 // the newest piece's place in its bit
  int chain_piece_ = 0;                 // and its piece within its chain's block
  // The window's pieces, counted back from its newest, that cover the
  // sample whose levels are measured (none where to < from).
  int at_j_from_ = 1, at_j_to_ = 0;
  // The ratio per sample, valid while its generation matches the levels'.
  struct Llr {
    float llr = 0.0f;
    uint32_t generation = 0;
  };
  mutable History<Llr> llr_;
  // How far off, each way, the levels have foretold the bits' powers of
  // late (a mean square of the log ratio): from each tone's own bits, or
  // from the bits either side.
  float miss_own_ = 0.0f, miss_flat_ = 1.0f;
  int64_t k_ = -1;
  int measured_phase_ = 0;  // the next sample measured, modulo a bit's length
  bool ended_ = false;
  bool learning_ = true;
};

}  // namespace modem
