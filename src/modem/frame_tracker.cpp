#include "modem/frame_tracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "modem/frame.h"

namespace modem {

namespace {

// The grid: a sample, or a power of two's part of one, of at least
// start_steps steps a bit.
int64_t start_grid(int64_t bit, int start_steps) {
  int64_t grid = SoftBits::kOne;
  while (grid > 1 && grid * start_steps > bit) grid /= 2;
  return grid;
}

}  // namespace

FrameTracker::FrameTracker(SoftBits& bits, int64_t bit, FrameDetector& detector, const TrackerTuning& tuning)
    : tuning_(tuning),
      bits_(bits),
      detector_(detector),
      bit_nominal_(bit),
      grid_(start_grid(bit, tuning.start_steps)),
      bit_(bit),
      stop_{Frame::span(Frame::kStopHalfBits, bit)} {}

int64_t FrameTracker::at(int half_bits) const { return Frame::span(half_bits, bit_); }

int64_t FrameTracker::period() const { return at(Frame::kStopBit) + stop_.length; }

bool FrameTracker::next(Tracked& out) {
  while (found_.empty() && (locked_ ? (waiting_ ? try_wait() : try_locked()) : (resync_ ? try_resync() : try_hunt()))) {
  }
  return found_.pop(out);
}

float FrameTracker::timing_metric(int64_t s) const {
  float m = llr(s - bit_) - llr(s) + llr(s + at(Frame::kStopBit));
  for (int i = 0; i < Frame::kDataBits; ++i) m += std::fabs(llr(s + at(Frame::data_bit(i))));
  return m;
}

float FrameTracker::edge(int64_t s) const { return std::min(llr(s - bit_), -llr(s)); }

FrameTracker::Best FrameTracker::best_start(int64_t from, int64_t to) const {
  const int64_t step = grid_;
  const int64_t steps = std::max<int64_t>(0, (to - from) / step);
  int64_t best_j = 0;
  float best = -1e30f;
  for (int64_t j = 0; j <= steps; ++j) {
    const float m = timing_metric(from + j * step);
    if (m > best) {
      best = m;
      best_j = j;
    }
  }
  // Between the steps: the vertex of a parabola through the best and its
  // two neighbours.
  int64_t s = from + best_j * step;
  if (best_j > 0 && best_j < steps) {
    const float before = timing_metric(s - step);
    const float after = timing_metric(s + step);
    const float curve = before - 2.0f * best + after;
    if (curve < 0.0f) s += static_cast<int64_t>(0.5f * (before - after) / curve * static_cast<float>(step));
  }
  return {s, best, best_j == 0, best_j == steps};
}

bool FrameTracker::try_locked() {
  // The next start bit where the sender's stop length puts it, give or take
  // a quarter bit; where the best lies at the early end of that, back to one
  // stop bit after the last character.  At the late end, and for a sender
  // whose characters come irregularly (a typist), it is the first edge to
  // space after the stop bit.
  const int64_t window = bit_ / 4;
  const int64_t earliest = last_ + at(Frame::kShortestHalfBits) - bit_ / 8;
  const int64_t lo = std::max(earliest, next_ - window), hi = next_ + window;
  auto wait = [&](int64_t from) {
    waiting_ = true;
    wait_from_ = from;
    return true;
  };
  if (regular_ < tuning_.regular) return wait(earliest);
  if (!bits_.available(earliest, hi + at(Frame::kStopBit))) return false;
  Best best = best_start(lo, hi);
  // Beyond the window only where the signal is strong enough to say so:
  // in noise the best strays to its ends now and then.
  const bool sure = best.metric > tuning_.sure_metric && edge(best.s) > tuning_.sure_edge;
  const float clearly = best.metric + tuning_.beyond_share * std::fabs(best.metric);
  bool beyond = false;
  if (sure && best.first && lo > earliest) {
    const Best before = best_start(earliest, lo);
    if (before.metric > clearly) best = before, beyond = true;
  } else if (sure && best.last && bits_.tone_present(next_, false)) {
    // Waited for only where the space tone is there where the start bit
    // was expected: in a deep fade of it the edge is not, and the start is
    // placed by the run of characters before it.
    return wait(lo);
  }
  const bool end = !beyond && ((best.first && lo > earliest) || best.last);
  const int64_t error = best.s - next_;
  // In noise the start is placed partly where expected, for noise moves the
  // best a little; one beyond, or in a clear signal, is taken where it is.
  // Gear shift: quick just after the frame was found, then steady.
  const bool clear = best.metric > tuning_.clear_metric && edge(best.s) > tuning_.clear_edge;
  const int64_t phase_div = beyond || clear ? 1 : since_hunt_ < 8 ? 2 : since_hunt_ < 24 ? 3 : 5;
  const int64_t s = next_ + error / phase_div;

  // A start bit, or the line idling on mark?
  // In a run of text the next character follows at once; after a lone one
  // the line more likely idles.
  const float bias = std::min(tuning_.presence_max, tuning_.presence_step * static_cast<float>(since_hunt_));
  if (bias - llr(s) < 0.0f) return wait(lo);
  if (quiet_before(s) && before_carrier(s)) {
    // Locked on frames in the quiet before a transmission: its first
    // character starts later, after the mark this frame's data bits read.
    locked_ = false;
    hunt_from_ = s;
    return true;
  }
  const Stop saved = follow_stop(error, sure, !end);
  if (!accept(s, bias, true)) {
    stop_ = saved;
    return wait(lo);
  }
  found_by_edge_ = false;
  return true;
}

FrameTracker::Stop FrameTracker::follow_stop(int64_t error, bool sure, bool inside) {
  // The stop length moves to another (a sender's other stop length) where
  // two characters in a row come elsewhere by about as much.
  const Stop saved = stop_;
  const int64_t window = bit_ / 4;
  const bool expected = std::llabs(error) <= window;
  if (expected) {
    // Near where expected, a little off: the sender's bit rate, followed
    // slowly (a sender off its rate drifts the same way every character).
    // Off by more the same way, character after character: the stop length.
    const int64_t far = 3 * window / 4;
    const int side = error > far ? 1 : error < -far ? -1 : 0;
    if (side == 0) {
      if (inside) {
        const int64_t div = since_hunt_ < 8 ? 75 : since_hunt_ < 24 ? 150 : 375;
        bit_ = std::clamp(bit_ + error / div, bit_nominal_ * 97 / 100, bit_nominal_ * 103 / 100);
      }
      stop_.far = 0;
      stop_.far_error = 0;
    } else {
      if ((stop_.far > 0) != (side > 0)) stop_.far = 0, stop_.far_error = 0;
      stop_.far += side;
      stop_.far_error += error;
      if (std::abs(stop_.far) >= tuning_.far_run) {
        stop_.length += stop_.far_error / tuning_.far_run;
        stop_.far = 0;
        stop_.far_error = 0;
      }
    }
  } else if (error < 3 * bit_ / 4 && stop_.elsewhere && std::llabs(error - stop_.error) < window) {
    stop_.length += (error + stop_.error) / 2;
  }
  stop_.length = std::clamp(stop_.length, at(tuning_.shortest_stop_half_bits) - bit_ / 8, at(tuning_.longest_stop_half_bits));
  stop_.elsewhere = !expected;
  stop_.error = error;
  if (sure) regular_ += ((expected ? 1.0f : 0.0f) - regular_) / 8.0f;
  return saved;
}

bool FrameTracker::try_wait() {
  // The line idles after a character: the next start bit is the first edge
  // to space.
  if (wait_from_ > last_ + tuning_.wait_characters * Frame::period(bit_)) {
    waiting_ = locked_ = false;
    slopes_ = {};
    hunt_from_ = wait_from_;
    return true;
  }
  const int64_t p = (wait_from_ + grid_ - 1) & ~(grid_ - 1);
  const int64_t reach = 3 * bit_ / 4;
  if (!bits_.available(p, p + reach + Frame::period(bit_))) return false;
  if (!frame_edge(p)) {
    // A carrier that comes up on a start bit, no mark before it, is the
    // hunt's to find.
    if (carrier_up(p)) {
      locked_ = waiting_ = false;
      hunt_from_ = p;
    }
    wait_from_ = p + grid_;
    return true;
  }
  const int64_t s = best_start(p, p + reach).s;
  if (quiet_before(s) && before_carrier(s)) {
    locked_ = waiting_ = false;
    hunt_from_ = s;
    return true;
  }
  // A lone frame found among the marks before a transmission's first
  // character, with that start bit as data: take it back.
  if (lone_made_of_marks(s)) found_.push(Tracked{.withdrawn = 1});
  waiting_ = false;
  follow_stop(s - next_, timing_metric(s) > tuning_.sure_metric && edge(s) > tuning_.sure_edge, true);
  // Found by its start bit's edge after a pause: whole frames may still say
  // the line idles (a burst of noise in the mark, or after the carrier).
  if (!accept(s, tuning_.presence_max, false)) wait_from_ = s + grid_, waiting_ = true;
  else found_by_edge_ = true;
  return true;
}

bool FrameTracker::lone_made_of_marks(int64_t s) const {
  // A character found by its start bit's edge, the line idling after it,
  // and the next one starting less than a character's time too late to
  // follow back to back: the first was a start bit read in the marks before
  // a transmission (the frames the tracker followed in the noise before it
  // end there), if the frame back to back before the next one, inside it,
  // has the clearer edge and fits nearly as well.  Of the first character
  // after the frame was found, also if its data bits read mark up to where
  // that frame starts (past two of them); else it was a typist's character.
  if (last_given_ != last_) return false;
  const bool first = since_hunt_ == 0 && given_since_hunt_ == 1;
  if (!first && !(found_by_edge_ && regular_ >= tuning_.regular)) return false;
  const int64_t inside = s - Frame::period(bit_);
  if (inside < last_ + bit_ || inside >= last_ + Frame::period(bit_)) return false;
  if (edge(inside) > edge(last_) + tuning_.edge_margin && timing_metric(inside) > tuning_.nearly_fits * timing_metric(last_))
    return true;
  if (!first || inside < last_ + 3 * bit_) return false;
  for (int i = 0; i < Frame::kDataBits; ++i) {
    const int64_t pos = last_ + at(Frame::data_bit(i));
    if (pos + bit_ / 2 > inside) break;
    if (llr(pos) < 0.0f) return false;
  }
  return true;
}

float FrameTracker::envelope(int64_t pos, bool tone_mark) const {
  const int64_t i = pos >> SoftBits::kFrac;
  const float frac = static_cast<float>(pos & (kOne - 1)) * (1.0f / kOne);
  const float a = std::abs(bits_.correlation(i * kOne, tone_mark));
  return a + (std::abs(bits_.correlation((i + 1) * kOne, tone_mark)) - a) * frac;
}

void FrameTracker::follow_bit(int64_t s, uint8_t code) {
  // Each change of tone inside the frame, from the mark before the start
  // bit to the stop bit, lies halfway between two bits' centres, where a
  // bit-long filter holds half a bit of each tone.  Off by a share of a bit,
  // it holds that much more of one: late at the stop bit and early at the
  // start, the bits are longer than taken.  That slope against the change's
  // place is the bit length's error alone, whatever the stop bits and
  // wherever the start was placed.
  auto mark = [&](int j) { return j < 0 || j > Frame::kDataBits || (j > 0 && (code >> (j - 1) & 1u) != 0); };
  // Each tone's envelope where it is on, from this frame's own bits: the
  // tones may differ and fade.
  float on[2] = {0.0f, 0.0f}, count[2] = {0.0f, 0.0f};
  for (int j = -1; j <= Frame::kDataBits + 1; ++j) {
    const bool m = mark(j);
    on[m] += envelope(s + Frame::span(2 * j, bit_), m);
    count[m] += 1.0f;
  }
  const float on_mark = on[1] / count[1], on_space = on[0] / count[0];
  const float noise = std::sqrt(bits_.levels().noise_power());
  if (std::min(on_mark, on_space) < tuning_.bit_level * noise) return;
  // Each change: its place (in bits from the frame's centre of changes),
  // which tone it goes to (a tone off its filter's frequency reads a little
  // louder over half a bit than over a whole one, and so moves every change
  // to it one way), and how late it came.
  double x[Frame::kDataBits + 2], to[Frame::kDataBits + 2], late[Frame::kDataBits + 2];
  int n = 0;
  for (int j = -1; j <= Frame::kDataBits; ++j) {
    if (mark(j) == mark(j + 1)) continue;
    const int64_t half = s + Frame::span(2 * j + 1, bit_);
    const float later = mark(j + 1) ? envelope(half, true) / on_mark - envelope(half, false) / on_space
                                    : envelope(half, false) / on_space - envelope(half, true) / on_mark;
    x[n] = j + 0.5;
    to[n] = mark(j + 1) ? 1.0 : -1.0;
    late[n] = std::clamp(-0.5 * later, -0.5, 0.5);
    ++n;
  }
  if (n < 2) return;
  double mean_x = 0.0, mean_to = 0.0, mean_late = 0.0;
  for (int i = 0; i < n; ++i) mean_x += x[i], mean_to += to[i], mean_late += late[i];
  mean_x /= n, mean_to /= n, mean_late /= n;
  // A frame placed well off its own changes of tone (a start that noise
  // moved, or a typist's start placed where the stop bits would have put it)
  // reads them beyond where a filter tells an offset.
  if (std::fabs(mean_late) > tuning_.bit_placed) return;
  // The period follows the bit rate and the stop length together; the
  // changes inside the frames test whether the bit length has strayed from
  // the sender's in the way the period cannot see, the stop length making
  // up for it: how late they come against their place, each frame's own
  // start and each tone's own lean aside (least squares over all frames
  // since the bit length last moved).  Where that slope is clearly off zero,
  // the bit length moves by it and the stop length back by six times as
  // much, the period kept.  The test forgets its older half as it fills.
  Slopes& t = slopes_;
  for (int i = 0; i < n; ++i) {
    const double dx = x[i] - mean_x, dt = to[i] - mean_to, dy = late[i] - mean_late;
    t.xx += dx * dx, t.xt += dx * dt, t.tt += dt * dt;
    t.xy += dx * dy, t.ty += dt * dy, t.yy += dy * dy;
  }
  t.frames += 1.0;
  t.changes += n;
  const double det = t.xx * t.tt - t.xt * t.xt;
  if (t.frames >= tuning_.bit_test_least && det > 0.0) {
    const double slope = (t.tt * t.xy - t.xt * t.ty) / det;
    const double lean = (t.xx * t.ty - t.xt * t.xy) / det;
    const double left = std::max(0.0, t.yy - slope * t.xy - lean * t.ty) / std::max(1.0, t.changes - t.frames - 2.0);
    const double spread = std::sqrt(left * t.tt / det);
    if (std::fabs(slope) > tuning_.bit_test_sure * spread) {
      // By a small step at a time: one test in many is off by chance.
      const int64_t step = std::clamp<int64_t>(std::lround(static_cast<double>(bit_) * slope), -bit_ / tuning_.bit_step,
                                               bit_ / tuning_.bit_step);
      const int64_t lo = bit_nominal_ * 97 / 100, hi = bit_nominal_ * 103 / 100;
      const int64_t moved = std::clamp(bit_ + step, lo, hi) - bit_;
      bit_ += moved;
      stop_.length -= Frame::span(Frame::kStopBit, moved);
      t = {};
    }
  }
  if (t.frames >= tuning_.bit_test_most) {
    for (double* v : {&t.xx, &t.xt, &t.tt, &t.xy, &t.ty, &t.yy, &t.frames, &t.changes}) *v /= 2.0;
  }
}

bool FrameTracker::accept(int64_t s, float idle_odds, bool in_run) {
  if (!decode_at(s, idle_odds)) return false;
  // Only characters timed by the run before them test the bit length the
  // period follows: one found by its edge after a pause (a typist's) is
  // timed by that alone.
  if (in_run && framing_run_ == 0 && !in_noise(s)) follow_bit(s, last_code_);
  ++since_hunt_;
  last_ = s;
  // Two framing errors in a row, or one soon after finding the frame: the
  // frame was found in the wrong place.
  if (framing_run_ >= 2 || (framing_run_ == 1 && since_hunt_ <= 3)) {
    // Soon after finding it, what was read in the wrong frame is wrong too.
    if (since_hunt_ <= 3 && given_since_hunt_ > 0) found_.push(Tracked{.withdrawn = given_since_hunt_});
    locked_ = waiting_ = false;
    resync_ = true;
    hunt_from_ = s + bit_ / 2;
  } else {
    locked_ = true;
    next_ = s + period();
  }
  return true;
}

bool FrameTracker::in_noise(int64_t s) const {
  // Every bit of the frame, start and stop included, no louder than the
  // noise: where a carrier comes up or goes, or deep in a fade of both
  // tones.  (A space tone faded away leaves its bits in the noise, but not
  // the stop bit.)
  for (int half = 0; half <= Frame::kStopBit; half += 2)
    if (!bits_.carrier_gone(s + at(half))) return false;
  return true;
}

float FrameTracker::power(int64_t pos) const { return bits_.power_over_noise((pos + kOne / 2) >> SoftBits::kFrac); }

bool FrameTracker::before_carrier(int64_t s) const {
  // Where a carrier comes up, the bit before the start bit is noise, and the
  // start bit is the carrier's first space, not noise or the mark of its
  // lead-in read as space while the filter fills.
  const float stop = power(s + at(Frame::kStopBit));
  if (tuning_.carrier_rise * power(s - bit_) >= stop) return false;
  return tuning_.carrier_rise * power(s) < stop || !bits_.space_stronger(s);
}

bool FrameTracker::quiet_before(int64_t s) const {
  // A whole character's time of noise far below the stop bit: the tracker
  // has followed frames in the quiet, not a signal through a fade.
  const float loud = power(s + at(Frame::kStopBit));
  for (int half = 2; half <= Frame::kHalfBits; half += 2)
    if (tuning_.quiet_rise * power(s - at(half)) >= loud) return false;
  return true;
}

bool FrameTracker::carrier_up(int64_t s) const {
  // A carrier that comes up on a start bit, no mark before it: nothing
  // stands out of the noise a bit and two bits before the first space.
  const float stop = power(s + at(Frame::kStopLate));
  return llr(s) < 0.0f && llr(s + at(Frame::kStopLate)) > 0.0f && bits_.tone_present(s, false) &&
         tuning_.carrier_rise * std::max(power(s - bit_), power(s - 2 * bit_)) < stop;
}

bool FrameTracker::frame_edge(int64_t s) const {
  // s is where the running sum first turns to space, about half a bit into
  // the start bit: mark before, space now, mark in the stop bit (which lasts
  // one and a half bits, so 6.5 bits on it is still inside).
  // Until the levels have been learnt from a signal the ratio's scale means
  // little, and only its sign is asked.
  const float margin = bits_.levels().learnt() >= 32 ? tuning_.edge_margin : 0.0f;
  return llr(s - bit_) > 0.0f && llr(s) < -margin && llr(s + at(Frame::kStopLate)) > 0.0f &&
         bits_.tone_present(s, false) && bits_.tone_present(s - bit_, true);
}

bool FrameTracker::try_resync() {
  // Characters back to back with the frame lost: of all places within one
  // character, take the one where start and stop bits fit best over the next
  // few characters.  The frame edge alone, character by character, would
  // often settle a whole bit off.
  const int frames = tuning_.resync_frames;
  const float most = tuning_.resync_clip;
  const int64_t run_period = period();
  const int64_t oldest = bits_.oldest(bit_);
  if (hunt_from_ < oldest) hunt_from_ = oldest;
  const int64_t from = (hunt_from_ + grid_ - 1) & ~(grid_ - 1);
  if (!bits_.available(from, from + run_period + frames * run_period + at(Frame::kStopBit))) return false;
  auto clip = [&](float v) { return std::clamp(v, -most, most); };
  int64_t best_s = from;
  float best = -1e30f;
  for (int64_t s = from; s < from + run_period; s += grid_) {
    float score = 0.0f;
    int whole = 0;  // frames whose mark, start and stop all read right
    for (int f = 0; f < frames; ++f) {
      const int64_t p = s + f * run_period;
      const float before = llr(p - bit_), start = llr(p), stop = llr(p + at(Frame::kStopBit));
      score += clip(before) - clip(start) + clip(stop);
      if (before > 0.0f && start < 0.0f && stop > 0.0f) ++whole;
    }
    // One frame in the run may have been hit by noise.
    if (whole >= frames - 1 && score > best) {
      best = score;
      best_s = s;
    }
  }
  resync_ = false;
  if (best < 0.0f) return true;  // no run of frames: hunt for the next start bit
  locked_ = true;
  since_hunt_ = 0;
  given_since_hunt_ = 0;
  framing_run_ = 0;
  next_ = best_s;
  last_ = best_s - period();
  return true;
}

bool FrameTracker::try_hunt() {
  const int64_t oldest = bits_.oldest(bit_);
  if (hunt_from_ < oldest) hunt_from_ = oldest;
  const int64_t s = (hunt_from_ + grid_ - 1) & ~(grid_ - 1);
  const int64_t reach = 3 * bit_ / 4;
  // Room to look past this character at what follows it.
  if (!bits_.available(s, s + reach + Frame::period(bit_) + 13 * bit_)) return false;
  const bool edge = frame_edge(s);
  if (!edge && !carrier_up(s)) {
    hunt_from_ = s + grid_;
    return true;
  }
  // Where the carrier comes up on the start bit, the first space is read
  // as soon as the filter begins to fill, a bit before it covers the start bit.
  const int64_t until = s + (edge ? reach : bit_ + bit_ / 4);
  int64_t best_s = s;
  float best = -1e30f;
  for (int64_t p = s; p <= until; p += grid_) {
    const float m = timing_metric(p);
    if (m > best) {
      best = m;
      best_s = p;
    }
  }
  // A carrier that comes up inside its start bit (a late PTT) leaves too
  // little of it to time the frame by: the next character's edge will.
  const bool clipped = !edge && tuning_.whole_share * power(best_s + at(Frame::kStopBit)) > power(best_s);
  if (clipped || before_carrier(best_s)) {
    hunt_from_ = s + grid_;
    return true;
  }
  // A start bit found among data bits passes that test one time in eight; the
  // line after a true character idles on mark or carries another whole frame.
  const int64_t after = best_s + Frame::period(bit_);
  for (int64_t p = after - 3 * bit_ / 4; p <= after + at(Frame::kStopBit); p += grid_) {
    if (llr(p) < 0.0f) {
      if (!frame_edge(p)) {
        hunt_from_ = s + grid_;
        return true;
      }
      break;
    }
  }
  framing_run_ = 0;
  since_hunt_ = 0;
  given_since_hunt_ = 0;
  // Found by its start bit's edge: a character, not the line idling.
  decode_at(best_s, std::numeric_limits<float>::infinity());
  locked_ = true;
  waiting_ = false;
  found_by_edge_ = true;
  last_ = best_s;
  next_ = best_s + period();
  return true;
}

bool FrameTracker::decode_at(int64_t s, float idle_odds) {
  // The bits are all read with the levels as they were; they are learnt after.
  uint8_t per_bit = 0;
  float weakest = 1e30f;
  for (int i = 0; i < Frame::kDataBits; ++i) {
    const float l = llr(s + at(Frame::data_bit(i)));
    if (l > 0.0f) per_bit |= static_cast<uint8_t>(1u << i);
    weakest = std::min(weakest, std::fabs(l));
  }
  const int64_t stop = s + at(Frame::kStopBit);
  const bool stop_mark = llr(stop) > 0.0f;
  // A frame made of noise is no character; the timing goes on through it.
  const bool noise = in_noise(s);
  const uint8_t code = detector_.decide(bits_, s, bit_, per_bit, weakest, !noise && bits_.learning(),
                                        since_hunt_ == 0, idle_odds);
  if (code == FrameDetector::kIdle) return false;
  last_code_ = code;
  // Levels are learnt only from what was measured: the start bit is assumed.
  if (llr(s) < 0.0f) bits_.learn(s, false);
  for (int i = 0; i < Frame::kDataBits; ++i) bits_.learn(s + at(Frame::data_bit(i)), (code >> i & 1u) != 0);
  bits_.learn(stop, stop_mark);
  framing_run_ = stop_mark ? 0 : framing_run_ + 1;
  bits_.levels().commit();
  if (noise || detector_.noise_only()) return true;
  ++given_since_hunt_;
  last_given_ = s;
  found_.push(Tracked{.code = code,
                      .framing_error = !stop_mark,
                      .start_sample = s >> SoftBits::kFrac,
                      .stop_sample = stop >> SoftBits::kFrac});
  return true;
}

}  // namespace modem
