// The squelch: the contrast between the stronger and the weaker tone's
// envelope, averaged over most of a second, opens it on a signal and closes
// it in noise alone; on a signal at the weakest copy, whose contrast dips to
// the closing ratio for moments, only once it has stayed there a while.  It
// remembers its state per decimated sample, so that a character can be
// judged on the squelch at its stop bit and a little after.
#pragma once

#include <cstdint>

#include "modem/history.h"
#include "modem/receiver_tuning.h"

namespace modem {

class Squelch {
 public:
  // At a squelch step (SquelchTuning's thresholds); the state at each of
  // the last `history` samples kept.
  Squelch(double decimated_rate, const SquelchTuning& tuning, int step, int history);

  // The envelopes' powers at decimated sample k (0, 1, 2, ...).
  void update(int64_t k, float mark_power, float space_power);

  bool open() const { return open_; }
  // Once the averages have filled (0.7 s, from the start or from the end of
  // a signal in digital silence), when they mean something.
  bool settled() const { return settled_; }
  // The first sample at which it can open.
  int64_t first_judged() const { return settle_; }
  // The state at sample k as it was then; now for a sample not yet seen or
  // no longer remembered.  newest is the last sample given to update().
  bool open_at(int64_t k, int64_t newest) const;
  float open_ratio() const { return open_ratio_; }
  double contrast_max() const { return max_; }
  double contrast_min() const { return min_; }
  float contrast_db() const;

 private:
  SquelchTuning tuning_;
  double alpha_;
  int64_t settle_;
  int64_t hold_;            // how long the contrast stays low before it closes
  int64_t low_since_ = -1;  // where it last fell that low while open, or -1
  int64_t quiet_hold_;      // how long digital silence lasts before it ends a signal
  int64_t quiet_since_ = -1;  // where the envelopes fell far below the averages, or -1
  int64_t filled_from_ = 0;   // where the averages began to fill: 0, or the end of a signal
  double slow_alpha_;
  double slow_max_ = 0.0, slow_min_ = 0.0;  // the same averages over a few seconds
  float open_ratio_, close_ratio_;
  double max_ = 0.0, min_ = 0.0;
  bool open_ = false;
  bool settled_ = false;
  History<uint8_t> history_;  // open_ at each of the last samples
};

}  // namespace modem
