// The AFSK receiver, in stages (each in its own file).
//
// Per input sample: silence clicks (NoiseBlanker), mix the band's centre to
// zero, low-pass and decimate to about 1000 complex samples a second
// (FrontEnd).  There, for each tone, a mixer and a filter matched to one bit
// give the tone's envelope (ToneFilters), handed on at the lowest rate that
// still places a bit finely (some twenty samples a bit).  The two envelopes become a
// log-likelihood ratio for mark against space with each tone's level where
// it is on, measured around every bit, and the noise's (SoftBits keeps the
// history and measures; ToneLevels learns from decisions and weighs): the
// threshold follows selective and flat fading as it happens.  The frame
// tracker (FrameTracker) finds start bits, samples the data bits at their
// centres, checks the stop bit and follows the sender's bit rate and stop
// length, timing every character from its own start bit; a frame
// must start on a tone, not on a carrier missing, and a frame of noise alone
// prints nothing.  Where the sender's phase keeps to a rule (continuous, or
// two oscillators) each character is then decided by its whole frame from
// the tones' correlations (FrameDetector), some 2 dB better than bit by
// bit.  An averaged spectrum of the band retunes the centre onto a signal up
// to afc_range_hz off (FrequencyTracker), and holds still while the frame
// detector follows the sender more finely; a squelch on the envelopes'
// contrast keeps noise from printing (Squelch), and the moments the
// envelopes cross tell the sender's bit rate (RateDetector): a sender at
// another rate prints nothing.  However the
// input is cut into blocks, the same audio decodes the same way.
//
// A code comes out about half a second after its stop bit (the first after
// a pause 0.8 s): the tracker reads a little past each character, and the
// squelch is judged at its start bit and on a little of the signal after
// it.  Until the sender's bit rate is seen a code waits a second; below
// about 0 dB SNR the crossings blur and it may not be seen at all.  Where
// a carrier ends, a character followed by noise alone is printed only if
// its own bits stood out of the noise; a frame found in the wrong place
// takes back what it read.
//
// Time is counted in samples: the bit clock is a fixed-point count of
// decimated samples (16 fractional bits).  All buffers are allocated by the
// constructor; process() allocates nothing, unless one call decodes more
// than kOutputSize codes: then the output grows to hold them all.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modem/fifo.h"
#include "modem/frame_detector.h"
#include "modem/frame_tracker.h"
#include "modem/frequency_tracker.h"
#include "modem/front_end.h"
#include "modem/modem_settings.h"
#include "modem/noise_blanker.h"
#include "modem/rate_detector.h"
#include "modem/receiver_tuning.h"
#include "modem/soft_bits.h"
#include "modem/squelch.h"
#include "modem/tone_filters.h"

namespace modem {

struct DemodulatorOptions {
  bool afc = true;
  int afc_range_hz = 60;    // how far off the nominal tones a signal is followed
  bool squelch = true;      // false: print whatever the frame tracker finds
  int squelch_step = kDefaultSquelchStep;  // its thresholds (SquelchTuning)
  bool blanker = true;      // silence clicks before the tone filters
  FrameDecision decision = FrameDecision::automatic;  // whole frames where the phase is continuous
  ReceiverTuning tuning;
  bool operator==(const DemodulatorOptions&) const = default;
};

// The squelch at a step, 0 off: the one rule for the station's squelch=,
// its front panel and kenbey-modem rx --squelch.
void set_squelch_step(DemodulatorOptions& options, int step);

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
  float sender_offset_hz = 0.0f;  // the sender's frequency error as whole frames follow it, finer
  bool squelch_open = false;
  bool whole_frames = false;  // characters decided by whole frames
  int baud_centi_seen = 0;    // the sender's bit rate as seen (hundredths of a baud), 0 not yet
  bool other_rate = false;    // and it is not the rate set: nothing of it prints
  double baud_followed = 0.0;  // the bit rate the characters are timed by
};

class Demodulator {
 public:
  explicit Demodulator(const ModemSettings& settings, const DemodulatorOptions& options = {});

  void process(const float* in, size_t n);    // full scale is 1.0
  void process(const int16_t* in, size_t n);  // full scale is 32768
  // The next decoded code, oldest first; take them after every process() call.
  bool take(DecodedCode& out);
  // The input has ended: decode what is still waiting for the samples after
  // it, as if the line idled on mark.  No more input may follow.
  void finish();
  TuningInfo tuning() const;
  int64_t samples_consumed() const { return samples_in_; }

  // The codes held without allocating.
  static constexpr size_t kOutputSize = 256;

 private:
  using cfloat = std::complex<float>;

  void decimated(cfloat z);
  void run_block(const float* in, size_t n);
  // Acts on what the frame tracker found.
  void tracked();
  void character(const Tracked& t);
  void release_pending(bool all);

  ModemSettings settings_;
  DemodulatorOptions options_;

  NoiseBlanker blanker_;
  FrontEnd front_end_;
  ToneFilters tone_filters_;
  double bits_rate_;  // the tone filters' output rate, at which the stages after them run
  FrequencyTracker frequency_;
  Squelch squelch_;
  SoftBits bits_;
  FrameDetector detector_;
  FrameTracker tracker_;
  // The rate detector's own tone filters, as short as the fastest rate's
  // bit: the bits of a sender faster than the rate set are shorter than
  // the tone filters, which blur where they change.
  ToneFilters rate_filters_;
  RateDetector rate_;

  std::vector<float> convert_, blanked_;
  double tuning_hz_ = 0.0;  // where the centre is tuned from the nominal one

  // Decoded codes wait until the squelch can be judged a little after them.
  struct Pending {
    DecodedCode code;
    int64_t k = 0;      // decimated sample of the stop bit
    int64_t start = 0;  // and of the start bit
    float power = 0.0f;     // the frame's mean power over the noise at its bits' centres
    float least_power = 0.0f;  // and at the weakest of them
    float before_power = 0.0f;  // the mean power over the noise two to four bits before it
    float expected = 0.0f;  // a tone's power where it is on over the noise, as learnt
    bool start_mark = false;  // the start bit read as mark
    bool other = false;       // the sender last seen at another bit rate
  };
  bool held_back(const Pending& p, int64_t judged_at) const;
  // Whether pending_[i], begun before the squelch opened, is of a run of
  // characters back to back whose later one began with it open: 1 yes, 0
  // no, -1 not known yet.
  int opens_run(size_t i, int64_t newest) const;
  // The sender is seen at a bit rate more than 2 % off the one set.
  bool other_rate() const;
  static constexpr size_t kPending = 32;  // held without allocating
  Fifo<Pending> pending_{kPending};
  int64_t squelch_delay_ = 0;
  int64_t first_delay_ = 0;    // for the first character after a pause
  int64_t doubt_delay_ = 0;    // for one that may be noise after a carrier
  int64_t other_hold_ = 0;     // for one at another rate after a pause
  int64_t last_printed_ = -1;  // the stop bit of the last character printed

  // Decoded codes not yet taken.
  Fifo<DecodedCode> out_{kOutputSize};
  int64_t samples_in_ = 0;
};

}  // namespace modem
