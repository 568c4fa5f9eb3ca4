// Frame tracking: finds start bits in the soft decisions, reads the data
// bits at their centres, checks the stop bit and follows the sender's bit
// rate from character to character.  When the frame is lost in a run of
// characters it is found again from where start and stop bits fit over
// several characters.  A carrier may come up on a start bit with no mark
// before it; a frame that starts in the noise before a carrier is none.
#pragma once

#include <cstdint>

#include "modem/frame_detector.h"
#include "modem/soft_bits.h"

namespace modem {

// Where the tracker's characters go.
class CharacterSink {
 public:
  // The decimated samples where the filter covers the start and stop bits.
  virtual void character(uint8_t code, bool framing_error, int64_t start_sample, int64_t stop_sample) = 0;
  // The last count characters were read from a frame found in the wrong
  // place: take them back if still possible.
  virtual void withdraw(int count) = 0;

 protected:
  ~CharacterSink() = default;
};

class FrameTracker {
 public:
  // bit: a bit's length in fixed-point decimated samples.
  // Characters are decided by the detector from what was read bit by bit.
  FrameTracker(SoftBits& bits, int64_t bit, FrameDetector& detector, CharacterSink& sink);

  // Decodes whatever the samples now at hand allow.
  void track();
  // The input has ended.
  void finish();

 private:
  static constexpr int64_t kOne = SoftBits::kOne;

  bool try_locked();
  bool try_hunt();
  bool try_resync();
  bool frame_edge(int64_t s) const;
  bool in_noise(int64_t s) const;
  bool before_carrier(int64_t s) const;
  bool carrier_up(int64_t s) const;
  bool quiet_before(int64_t s) const;
  float power(int64_t pos) const;
  float timing_metric(int64_t s) const;
  // False where the whole frame shows the line idling on mark, more than
  // idle_odds (ln) against a character.
  bool decode_at(int64_t s, float idle_odds);
  float llr(int64_t pos) const { return bits_.llr(pos); }
  int64_t at(int half_bits) const;

  SoftBits& bits_;
  FrameDetector& detector_;
  CharacterSink& sink_;
  // Positions in fixed-point decimated samples.  A position s is where the
  // running sum covers exactly the start bit.
  int64_t bit_nominal_, bit_;
  bool locked_ = false;
  int64_t next_ = 0;       // expected start position while locked
  int64_t hunt_from_ = 0;  // earliest start position while hunting
  int framing_run_ = 0;
  int since_hunt_ = 0;     // characters decoded since the frame was found
  int given_since_hunt_ = 0;  // and of them, given to the sink
  int64_t last_given_ = -1;   // the start position of the last character given
  int64_t lone_ = -1;         // that of a character the line idled after, or -1
  bool resync_ = false;    // hunting in a stream of characters whose frame was lost
};

}  // namespace modem
