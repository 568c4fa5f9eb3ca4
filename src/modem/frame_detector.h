// The whole-frame decision: most AFSK senders, and the modulator here, are
// continuous-phase FSK, so a character's bits are not independent.  While a
// tone is sent its phase against an oscillator at its own frequency stands
// still (but for a sender a little off frequency); while the other tone is
// sent it turns by the shift times the bit's length, 3.74 turns at 170 Hz
// and 45.45 baud.  Given the known mark before the start bit, the start bit
// and the stop bit, each of the 32 possible characters predicts the phase
// of every bit's correlation; adding them up with those phases, one sum a
// tone (the two tones may reach the receiver with phases of their own on a
// path of two hops), the likeliest character is the one whose sums are the
// greatest.  That gains some 2 dB over deciding each bit on its own.
//
// Where the phase is not continuous (two oscillators keyed in turn, a
// transmitter keyed by a UART through a radio that jumps) or not steady (a
// fading path), the sums fall apart; the detector measures how well the
// decided characters' bits add up and decides by whole frames only while
// they do, otherwise it keeps the per-bit decisions.  It also follows what
// is left of the sender's frequency error after the spectrum's tuning, to a
// fraction of a hertz, from the phase turning between bits of one tone.
#pragma once

#include <complex>
#include <cstdint>

#include "modem/soft_bits.h"

namespace modem {

enum class FrameDecision { automatic, per_bit, whole_frame };

class FrameDetector {
 public:
  // space_minus_mark_hz: the space tone's nominal frequency less the mark's.
  FrameDetector(double space_minus_mark_hz, double decimated_rate, FrameDecision mode);

  // The character whose frame starts at s (fixed-point decimated samples,
  // where the filter covers the start bit), bit apart, read bit by bit as
  // per_bit: the character decided.  learn: the frame is of a signal (not
  // of noise), to follow its frequency and coherence from.
  uint8_t decide(const SoftBits& bits, int64_t s, int64_t bit, uint8_t per_bit, bool learn);
  // From decimated sample k on, the tone filters' references lie tuning_hz
  // off the nominal tones.
  void retuned(int64_t k, double tuning_hz);

  // Whether whole-frame decisions are being made now.
  bool whole_frames() const;
  // The sender's frequency error from the nominal tones as followed, Hz.
  double offset_hz() const { return offset_hz_; }
  // How well the last characters' bits added up with continuous phase: about
  // 1 where they do, 0.5 or less where they do not.
  double coherence() const { return coherence_; }

 private:
  static constexpr int kBits = 8;  // the mark before the start bit, the start bit, five data bits, the stop bit
  using cfloat = std::complex<float>;

  struct Sums {
    cfloat mark, space;
    int marks = 0, spaces = 0;
  };
  // The tones' sums for a character's bits (bit 0 the mark before the start
  // bit), with the phase each bit is predicted to have.
  // still: how far each bit turns a tone's phase while it is sent.
  struct Bits {
    cfloat mark[kBits], space[kBits];
    double still[kBits];
    double tuning_hz;  // the references' tuning at the frame's centre
  };
  Sums sums(const Bits& b, uint32_t pattern) const;
  void follow(const Bits& b, uint32_t pattern, double bit_seconds);
  double tuning_at(int64_t k) const;

  double space_minus_mark_hz_;
  double shifted_ = 0.0;  // turns a bit of the other tone adds to a tone's phase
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
  double coherence_ = 0.0;
  int frames_ = 0;          // characters seen since the last pause
  int64_t last_frame_ = 0;  // the last character's position
};

}  // namespace modem
