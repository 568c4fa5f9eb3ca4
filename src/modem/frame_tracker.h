// Frame tracking: finds start bits in the soft decisions, reads the data
// bits at their centres, checks the stop bit and follows the sender's bit
// rate and stop length from character to character.  Every character is
// timed from its own start bit, found after at least one stop bit: where the
// sender's stop length puts it, or wherever it comes after a pause.  When the
// frame is lost in a run of characters it is found again from where start
// and stop bits fit over several characters.  A carrier may come up on a start bit with no mark
// before it; a frame that starts in the noise before a carrier is none.
#pragma once

#include <cstdint>

#include "modem/fifo.h"
#include "modem/frame_detector.h"
#include "modem/receiver_tuning.h"
#include "modem/soft_bits.h"

namespace modem {

// What the tracker found, in order: a character, or characters taken back.
struct Tracked {
  // More than 0: the last `withdrawn` characters were read from a frame
  // found in the wrong place, to be taken back if still possible; no
  // character with it.
  int withdrawn = 0;
  uint8_t code = 0;
  bool framing_error = false;
  // The decimated samples where the filter covers the start and stop bits.
  int64_t start_sample = 0, stop_sample = 0;
};

class FrameTracker {
 public:
  // bit: a bit's length in fixed-point decimated samples.
  // Characters are decided by the detector from what was read bit by bit.
  FrameTracker(SoftBits& bits, int64_t bit, FrameDetector& detector, const TrackerTuning& tuning);

  // Decodes as far as the samples now at hand allow, up to the next thing
  // found: true with it in out, false once nothing more can be decoded
  // until more samples come (or, after the input has ended, at all).  The
  // caller acts on each before asking for the next, while the soft bits are
  // as they were when it was found.
  bool next(Tracked& out);
  // The sender's bit length as followed, in fixed-point decimated samples.
  int64_t bit() const { return bit_; }

 private:
  static constexpr int64_t kOne = SoftBits::kOne;

  // The likeliest start position from..to, on the grid (refined between its
  // steps), and whether it lies at either end.
  struct Best {
    int64_t s;
    float metric;
    bool first, last;
  };
  Best best_start(int64_t from, int64_t to) const;
  // The sender's stop bits (start to start less six bits), and whether the
  // last character came elsewhere than they put it, by how much; the
  // characters in a row near where expected but well off it one way (+
  // late, - early), and their errors' sum.
  struct Stop {
    int64_t length;
    bool elsewhere = false;
    int64_t error = 0;
    int far = 0;
    int64_t far_error = 0;
  };
  bool try_locked();
  bool try_wait();
  // Follows the sender's bit rate and stop length from where a character
  // came (error from where it was expected; sure: the signal strong enough
  // to tell; inside: not at either end of where it was looked for); what
  // the stop length was.
  Stop follow_stop(int64_t error, bool sure, bool inside);
  // Tests the bit length the period follows against where the changes of
  // tone lie inside the character decided at s, and moves it and the stop
  // length together, the period kept, where it has clearly strayed.
  void follow_bit(int64_t s, uint8_t code);
  // A tone's envelope over the bit-long filter at pos, between samples.
  float envelope(int64_t pos, bool tone_mark) const;
  bool try_hunt();
  // A character at s, the frame locked after it; false if the line idles.
  // in_run: where the run of characters before it put it.
  bool accept(int64_t s, float idle_odds, bool in_run);
  // Whether the last character, found by its edge, which the next one at s
  // follows after too short a pause, was made of the marks before it.
  bool lone_made_of_marks(int64_t s) const;
  // Start to start, back to back, with the sender's stop length.
  int64_t period() const;
  bool try_resync();
  bool frame_edge(int64_t s) const;
  bool in_noise(int64_t s) const;
  bool before_carrier(int64_t s) const;
  bool carrier_up(int64_t s) const;
  bool quiet_before(int64_t s) const;
  float power(int64_t pos) const;
  float timing_metric(int64_t s) const;
  // How clearly a start at s reads: the mark before it and the start bit.
  float edge(int64_t s) const;
  // False where the whole frame shows the line idling on mark, more than
  // idle_odds (ln) against a character.
  bool decode_at(int64_t s, float idle_odds);
  float llr(int64_t pos) const { return bits_.llr(pos); }
  int64_t at(int half_bits) const;

  TrackerTuning tuning_;
  SoftBits& bits_;
  FrameDetector& detector_;
  Fifo<Tracked> found_{4};  // found by the last step, not yet taken
  // Positions in fixed-point decimated samples.  A position s is where the
  // running sum covers exactly the start bit.
  const int64_t bit_nominal_;
  const int64_t grid_;  // the positions a start is looked for at, apart
  int64_t bit_;
  Stop stop_;
  float regular_ = 1.0f;   // the share of recent characters that came where expected
  bool locked_ = false;
  bool waiting_ = false;   // locked, the line idling after a character
  int64_t next_ = 0;       // expected start position while locked
  int64_t last_ = 0;       // the last character's start position
  int64_t wait_from_ = 0;  // earliest start position while waiting
  int64_t hunt_from_ = 0;  // earliest start position while hunting
  int framing_run_ = 0;
  int since_hunt_ = 0;     // characters decoded since the frame was found
  int given_since_hunt_ = 0;  // and of them, given out as characters
  int64_t last_given_ = -1;   // the start position of the last character given
  // The changes of tone inside the frames since the bit length last moved
  // (or the line idled): the sums of products, each frame's means taken
  // out, of their places (x), the tones they go to (t) and how late they
  // came (y); how many frames and changes.
  struct Slopes {
    double xx = 0.0, xt = 0.0, tt = 0.0, xy = 0.0, ty = 0.0, yy = 0.0;
    double frames = 0.0, changes = 0.0;
  };
  Slopes slopes_;
  uint8_t last_code_ = 0;      // the last character decided
  bool found_by_edge_ = false;  // the last character found by its start bit's edge, not where expected
  bool resync_ = false;    // hunting in a stream of characters whose frame was lost
};

}  // namespace modem
