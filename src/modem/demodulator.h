// The AFSK receiver.
//
// Signal path, per input sample: mix the band's centre to zero, low-pass and
// decimate to about 1000 complex samples a second.  There, for each tone, a
// mixer and a filter matched to one bit (a running sum over a bit's length)
// give the tone's envelope.  The two envelopes become a log-likelihood ratio
// for mark against space with each tone's own signal and noise level
// (threshold correction that keeps copy when one tone fades), and a frame
// tracker finds start bits, samples the data bits at their centres, checks the
// stop bit and follows the sender's bit rate from character to character.
// An averaged spectrum of the band retunes the centre onto a signal up to
// afc_range_hz off, and a squelch on the envelopes' contrast keeps noise from
// printing.  When the frame is lost in a run of characters, it is found
// again from where start and stop bits fit over several characters.
//
// A code comes out about half a second after its stop bit: the tracker
// reads a little past each character, and the squelch is judged on a
// little of the signal after it.
//
// Time is counted in samples: the bit clock is a fixed-point count of
// decimated samples (16 fractional bits).  All buffers are allocated by the
// constructor; process() allocates nothing.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modem/modem_settings.h"

namespace modem {

struct DemodulatorOptions {
  bool afc = true;
  int afc_range_hz = 60;    // how far off the nominal tones a signal is followed
  bool squelch = true;      // false: print whatever the frame tracker finds
  float squelch_open = 4.6f;   // envelope contrast that opens the squelch
  float squelch_close = 3.6f;  // and that closes it again (noise alone: about 3)
};

struct DecodedCode {
  uint8_t code = 0;            // five bits, first data bit in bit 0
  bool framing_error = false;  // the stop bit was not mark
  int64_t sample = 0;          // input samples consumed when it was decoded
};

// For a tuning aid.
struct TuningInfo {
  float mark_db = -120.0f;   // mark tone level (dB relative to full scale)
  float space_db = -120.0f;
  float contrast_db = 0.0f;  // envelope contrast; about 5 dB in noise alone
  float offset_hz = 0.0f;    // where the AFC has tuned the centre
  bool squelch_open = false;
};

class Demodulator {
 public:
  explicit Demodulator(const ModemSettings& settings, const DemodulatorOptions& options = {});

  void process(const float* in, size_t n);    // full scale is 1.0
  void process(const int16_t* in, size_t n);  // full scale is 32768
  // The next decoded code, oldest first.  At most kOutputSize are held; take
  // them after every process() call.
  bool take(DecodedCode& out);
  // The input has ended: decode what is still waiting for the samples after
  // it, as if the line idled on mark.  No more input may follow.
  void finish();
  TuningInfo tuning() const;
  int64_t samples_consumed() const { return samples_in_; }
  // Codes dropped because take() was not called in time.
  int64_t codes_dropped() const { return dropped_; }

  static constexpr size_t kOutputSize = 256;

 private:
  using cfloat = std::complex<float>;
  static constexpr int kFrac = 16;  // fractional bits of the bit clock
  static constexpr int64_t kOne = int64_t{1} << kFrac;
  static constexpr int kHistory = 4096;  // decimated samples kept (power of two)
  static constexpr size_t kBlock = 1024;  // input samples mixed at a time

  void mix_block(const float* in, size_t n);
  void decimated(cfloat z);
  void spectrum_block();
  void retune();
  void squelch_update(float em, float es);
  void track_frames();
  bool try_locked();
  bool try_hunt();
  bool frame_edge(int64_t s) const;
  bool try_resync();
  bool available(int64_t from, int64_t to) const;
  void decode_at(int64_t s);
  void emit(uint8_t code, bool framing_error, int64_t k);
  void release_pending(bool all);
  void push_output(const DecodedCode& d);

  void refresh_levels();
  float llr_at_index(int64_t k) const;
  float llr(int64_t pos) const;  // pos in fixed point, interpolated
  float timing_metric(int64_t s) const;
  void learn(int64_t pos, bool mark);

  ModemSettings settings_;
  DemodulatorOptions options_;
  int decimation_;
  double decimated_rate_;

  // Front end: centre mixer and decimating low-pass.
  uint32_t centre_phase_ = 0, centre_step_ = 0;
  std::vector<float> taps_;
  std::vector<float> mixed_re_, mixed_im_;  // the filter's memory, then the block
  std::vector<float> convert_;
  size_t next_output_ = 0;  // block offset of the next decimated output

  // Tone filters at the decimated rate.
  uint32_t tone_phase_ = 0, tone_step_ = 0;
  int bit_length_;  // running-sum length in decimated samples
  std::vector<cfloat> lower_ring_, upper_ring_;
  int box_pos_ = 0;
  cfloat lower_sum_, upper_sum_;

  // History of the envelopes, indexed by decimated sample number.
  std::vector<float> mark_env_, space_env_;
  int64_t k_ = -1;  // newest decimated sample

  // Level estimates: power in each tone's filter when the tone is sent (on),
  // and in either filter when its tone is not (noise).
  double mark_on_ = 1e-6, space_on_ = 1e-6, noise_ = 1e-6;
  bool levels_changed_ = false;
  int64_t learnt_ = 0;  // decisions learnt from since the levels were last guessed
  // The likelihood ratio's constants from those levels, and a cache of the
  // ratio per history slot, valid while its generation matches.
  float mark_gain_ = 0, space_gain_ = 0, llr_offset_ = 0;
  uint32_t levels_generation_ = 1;
  mutable std::vector<float> llr_cache_;
  mutable std::vector<uint32_t> llr_generation_;

  // Squelch.
  double contrast_max_ = 0.0, contrast_min_ = 0.0, contrast_alpha_;
  bool squelch_open_ = false;

  // AFC.
  std::vector<float> fft_re_, fft_im_, twiddle_re_, twiddle_im_;
  std::vector<float> fft_window_, spectrum_;
  int fft_size_ = 0;
  int fft_fill_ = 0;
  int spectrum_blocks_ = 0;
  double offset_hz_ = 0.0;

  // Frame tracker, positions in fixed-point decimated samples.  A position s
  // is where the running sum covers exactly the start bit.
  int64_t bit_nominal_, bit_;
  bool locked_ = false;
  int64_t next_ = 0;       // expected start position while locked
  int64_t hunt_from_ = 0;  // earliest start position while hunting
  int framing_run_ = 0;    // framing errors in a row
  int since_hunt_ = 0;     // characters decoded since the frame was found
  bool resync_ = false;    // hunting in a stream of characters whose frame was lost
  bool ended_ = false;
  static constexpr float kEndedLlr = 8.0f;  // past the end of the input: plain mark

  // Decoded codes wait until the squelch can be judged a little after them.
  struct Pending {
    DecodedCode code;
    int64_t k = 0;  // decimated sample of the stop bit
  };
  static constexpr size_t kPending = 32;
  Pending pending_[kPending];
  uint32_t pending_put_ = 0, pending_get_ = 0;
  std::vector<uint8_t> squelch_history_;
  int64_t squelch_delay_ = 0;

  // Output ring.
  DecodedCode out_[kOutputSize];
  uint32_t out_put_ = 0, out_get_ = 0;
  int64_t dropped_ = 0;
  int64_t samples_in_ = 0;
};

}  // namespace modem
