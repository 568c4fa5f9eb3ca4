// The whole-frame decision.  Most AFSK senders, and the modulator here, are
// continuous-phase FSK, so a character's bits are not independent: while a
// tone is sent its phase against an oscillator at its own frequency stands
// still (but for a sender a little off frequency), and while the other tone
// is sent it turns by the shift times the bit's length, 3.74 turns at 170 Hz
// and 45.45 baud.  A sender keyed from two free-running oscillators keeps
// each tone's phase still instead.  Given the known mark before the start
// bit, the start bit and the stop bit, each of the 32 possible characters
// predicts the phase of every bit's correlation; added up with those phases,
// one sum a tone (the tones may reach the receiver with phases of their own
// on a path of two hops), the likeliest character is the one whose sums are
// the greatest.  That gains some 2 dB over deciding each bit on its own.
//
// Where the phase follows neither rule (a radio that jumps, a fading path)
// the sums fall apart.  The detector measures, on the characters as read bit
// by bit, how well their bits add up under each rule, and decides by whole
// frames only while one rule holds; otherwise, and wherever every bit was
// read clearly, the per-bit decisions stand.  It also follows what is left
// of the sender's frequency error after the spectrum's tuning, to a fraction
// of a hertz, from the phase turning between bits of one tone.
#pragma once

#include <complex>
#include <cstdint>

#include "modem/history.h"
#include "modem/receiver_tuning.h"
#include "modem/soft_bits.h"

namespace modem {

enum class FrameDecision { automatic, per_bit, whole_frame };

class FrameDetector {
 public:
  // space_minus_mark_hz: the space tone's nominal frequency less the mark's.
  FrameDetector(double space_minus_mark_hz, double decimated_rate, FrameDecision mode, const DetectorTuning& tuning);

  // The character whose frame starts at s (fixed-point decimated samples,
  // where the filter covers the start bit), bit apart, read bit by bit as
  // per_bit: the character decided.  learn: the frame is of a signal (not
  // of noise), to follow its frequency and coherence from.
  // weakest: the smallest magnitude of the data bits' log-likelihood ratios.
  // found: the frame was found here, not followed from a character before
  // it, so the mark before its start bit may be noise before a carrier.
  // idle_odds: how much likelier (ln) a character is here than the line
  // idling on mark; kIdle where whole frames say it idles after all.
  uint8_t decide(const SoftBits& bits, int64_t s, int64_t bit, uint8_t per_bit, float weakest, bool learn,
                 bool found, float idle_odds);
  static constexpr uint8_t kIdle = 0xff;
  // A character decided before the sender's phase rule was known, decided
  // again now that it is (code in and out; start_sample: the decimated
  // sample where the filter covers its start bit); false if its frame now
  // shows itself noise.  Characters decided by whole frames, or in an
  // earlier run of characters, or no longer held in bits, are left as they
  // are.
  bool revise(const SoftBits& bits, int64_t start_sample, uint8_t& code) const;
  // From decimated sample k on, the tone filters' references lie tuning_hz
  // off the nominal tones.
  void retuned(int64_t k, double tuning_hz);

  // Whether the character last decided was a frame of noise: its bits add
  // up, with the phases the sender's rule gives them (or, where no rule is
  // known yet, within runs of one tone), to no more than noise does.
  bool noise_only() const { return noise_only_; }
  // Whether whole-frame decisions are being made now.
  bool whole_frames() const;
  // And still at decimated sample k, where the sender may have stopped.
  bool whole_frames_at(int64_t k) const;
  // The sender's frequency error from the nominal tones as followed, Hz
  // (the two tones' mean: a sender's shift may be a little off too).
  double offset_hz() const { return offset_hz_; }

 private:
  static constexpr int kBits = 8;  // the mark before the start bit, the start bit, five data bits, the stop bit
  using cfloat = std::complex<float>;

  struct Sums {
    cfloat mark, space;
    int marks = 0, spaces = 0;
  };
  // The tones' sums for a character's bits (bit 0 the mark before the start
  // bit), with the phase each bit is predicted to have.
  // mark_turn, space_turn: how far each bit turns both tones' phases past
  // what the shift does, while the mark or the space is sent (the tone's
  // frequency error times the bit's length).
  struct Bits {
    cfloat mark[kBits], space[kBits];
    double mark_turn[kBits], space_turn[kBits];
    double tuning_hz;  // the references' tuning at the frame's centre
  };
  // The character likeliest, whether its frame is noise, whether both tones
  // are there.
  struct Choice {
    uint8_t code;
    bool noise, balanced, idle;
  };
  Bits frame_bits(const SoftBits& bits, int64_t s, int64_t bit, double offset_hz) const;
  // from: the first of the bits the sums take in.  idle_odds: as decide's.
  Choice likeliest(const SoftBits& bits, Bits& b, int64_t s, int64_t bit, uint8_t per_bit, float weakest,
                   int from, float idle_odds) const;
  // The phase rules: how many turns a bit of the other tone adds to a tone's
  // phase.
  static constexpr int kContinuous = 0, kTwoOscillators = 1;
  // Each bit's correlation with the tone it carries, the phase the rule
  // predicts for it taken off: each tone's phase against its own oscillator,
  // in turns, stands still while it is sent (but for the frequency error)
  // and turns by `shifted` while the other one is.
  void aligned(const Bits& b, uint32_t pattern, double shifted, cfloat (&c)[kBits]) const;
  // Bits before `from` turn the phases but are left out of the sums.
  Sums sums(const Bits& b, uint32_t pattern, double shifted, int from = 0) const;
  // The sums of the runs of one tone's bits from bit `from` on, as if the
  // phase could be anything at each shift, and how many bits each holds;
  // how many runs.
  int run_sums(const Bits& b, uint32_t pattern, int from, cfloat (&runs)[kBits], int (&lengths)[kBits]) const;
  // balanced: both tones are there, to measure the shift by.  pair_power:
  // what a pair of bits of one tone adds to the turning at the learnt levels.
  void follow(const Bits& b, uint32_t per_bit, uint32_t decided, double seconds_since, bool balanced,
              double pair_power);
  // How well a character's bits add up: its tones' sums against the sum of
  // their magnitudes (1 where the phases agree); negative for no signal.
  double coherence_of(const Bits& b, uint32_t pattern, double shifted) const;
  // The same with the phase free at every shift.
  double coherence_of_runs(const Bits& b, uint32_t pattern) const;
  // A character's energy over the noise in its bits' sums from the start
  // bit on, one sum a tone under the phase rule (whole) or one a run of one
  // tone, less what noise alone gives (one a sum).
  double energy_over_noise(const Bits& b, uint32_t pattern, bool whole, float noise) const;
  double tuning_at(int64_t k) const;
  // Whether the mark before the start bit is there, as loud as the frame.
  bool mark_before(const Bits& b) const;

  DetectorTuning tuning_;
  double space_minus_mark_hz_;
  double shifted_[2] = {0.0, 0.0};  // per rule, for the bit's length now
  double bit_seconds_ = 0.0;
  double decimated_rate_;
  // The references' tuning since the oldest sample a frame can still read.
  static constexpr int kRetunes = 16;
  struct Retune {
    int64_t k;
    double tuning_hz;
  };
  Retune retunes_[kRetunes] = {};
  int retune_count_ = 0;
  FrameDecision mode_;
  double offset_hz_ = 0.0;
  // A run's first frames' turning, summed against where the run began.
  cfloat acquired_;
  double acquire_from_hz_ = 0.0;
  double wide_hz_ = 0.0;  // how much wider the sender's shift is than the nominal one
  double drift_hz_per_s_ = 0.0;
  double coherence_[2] = {0.0, 0.0};
  double runs_coherence_ = 0.0;
  bool noise_only_ = false;
  int model_ = kContinuous;
  int frames_ = 0;          // characters seen since the last pause
  int run_ = 0;             // pauses seen
  // The last characters decided, to decide again.
  struct Decision {
    int64_t s, bit;
    uint8_t per_bit;
    float weakest;
    bool whole;  // decided by whole frames
    bool found;  // as decide's: its mark before may be noise
    int run;
  };
  History<Decision> decisions_{32};
  int64_t last_frame_ = 0;  // the last character's position
};

}  // namespace modem
