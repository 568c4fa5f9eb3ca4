#include "modem/frame_detector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "modem/frame.h"

namespace modem {

namespace {

constexpr double kTwoPi = 6.283185307179586;

inline std::complex<float> turn(double cycles) {
  const double a = -kTwoPi * (cycles - std::floor(cycles));
  return {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
}

// The line idling on mark where the start bit would be.
constexpr uint32_t kIdlePattern = 0xff;

constexpr uint32_t pattern_of(uint8_t code) {
  // Bit 0 the mark before the start bit, bit 1 the start bit (space), the
  // data bits, bit 7 the stop bit.
  return 1u | (static_cast<uint32_t>(code & 0x1f) << 2) | (1u << 7);
}

}  // namespace

FrameDetector::FrameDetector(double space_minus_mark_hz, double decimated_rate, FrameDecision mode,
                             const DetectorTuning& tuning)
    : tuning_(tuning),
      space_minus_mark_hz_(space_minus_mark_hz), decimated_rate_(decimated_rate), mode_(mode) {}

bool FrameDetector::whole_frames() const {
  switch (mode_) {
    case FrameDecision::per_bit: return false;
    case FrameDecision::whole_frame: return true;
    case FrameDecision::automatic: break;
  }
  return frames_ >= tuning_.settle && coherence_[model_] > tuning_.coherent && coherence_[model_] > tuning_.of_runs * runs_coherence_;
}

bool FrameDetector::whole_frames_at(int64_t k) const {
  // Characters are decided about a second after they arrive.
  const double seconds = static_cast<double>(k * SoftBits::kOne - last_frame_) / SoftBits::kOne / decimated_rate_;
  return whole_frames() && (mode_ == FrameDecision::whole_frame || seconds < tuning_.pause_seconds + 1.0);
}

void FrameDetector::retuned(int64_t k, double tuning_hz) {
  if (retune_count_ == kRetunes) {
    for (int i = 1; i < kRetunes; ++i) retunes_[i - 1] = retunes_[i];
    --retune_count_;
  }
  retunes_[retune_count_++] = {k, tuning_hz};
}

double FrameDetector::tuning_at(int64_t k) const {
  for (int i = retune_count_ - 1; i >= 0; --i)
    if (retunes_[i].k <= k) return retunes_[i].tuning_hz;
  return 0.0;
}

void FrameDetector::aligned(const Bits& b, uint32_t pattern, double shifted, cfloat (&c)[kBits]) const {
  double mark_phase = 0.0, space_phase = 0.0;
  for (int i = 0; i < kBits; ++i) {
    if (pattern >> i & 1u) {
      c[i] = b.mark[i] * turn(mark_phase);
      mark_phase += b.mark_turn[i];
      space_phase += b.mark_turn[i] - shifted;
    } else {
      c[i] = b.space[i] * turn(space_phase);
      mark_phase += b.space_turn[i] + shifted;
      space_phase += b.space_turn[i];
    }
  }
}

FrameDetector::Sums FrameDetector::sums(const Bits& b, uint32_t pattern, double shifted, int from) const {
  cfloat c[kBits];
  aligned(b, pattern, shifted, c);
  Sums r;
  for (int i = from; i < kBits; ++i) {
    if (pattern >> i & 1u) {
      r.mark += c[i];
      ++r.marks;
    } else {
      r.space += c[i];
      ++r.spaces;
    }
  }
  return r;
}

int FrameDetector::run_sums(const Bits& b, uint32_t pattern, int from, cfloat (&runs)[kBits],
                            int (&lengths)[kBits]) const {
  // Within a run either rule turns the phase alike.
  cfloat c[kBits];
  aligned(b, pattern, 0.0, c);
  // The previous bit is carried, not shifted out of the pattern: GCC 12 at
  // -O2 got that test wrong in such a loop.
  int count = 0;
  bool was_mark = false;
  for (int i = from; i < kBits; ++i) {
    const bool is_mark = (pattern >> i & 1u) != 0;
    if (i == from || is_mark != was_mark) {
      runs[count] = {};
      lengths[count] = 0;
      ++count;
    }
    was_mark = is_mark;
    runs[count - 1] += c[i];
    ++lengths[count - 1];
  }
  return count;
}

double FrameDetector::coherence_of(const Bits& b, uint32_t pattern, double shifted) const {
  const Sums r = sums(b, pattern, shifted);
  float magnitudes = 0.0f;
  for (int i = 0; i < kBits; ++i) magnitudes += std::abs(pattern >> i & 1u ? b.mark[i] : b.space[i]);
  if (!(magnitudes > 0.0f)) return -1.0;
  return (std::abs(r.mark) + std::abs(r.space)) / magnitudes;
}

FrameDetector::Bits FrameDetector::frame_bits(const SoftBits& bits, int64_t s, int64_t bit, double offset_hz) const {
  Bits b;
  for (int i = 0; i < kBits; ++i) {
    const int64_t pos = s + (i - 1) * bit;
    b.mark[i] = bits.correlation(pos, true);
    b.space[i] = bits.correlation(pos, false);
    // The AFC may have moved the references since.
    const double tuning = tuning_at(pos >> SoftBits::kFrac);
    b.mark_turn[i] = (offset_hz - wide_hz_ / 2.0 - tuning) * bit_seconds_;
    b.space_turn[i] = (offset_hz + wide_hz_ / 2.0 - tuning) * bit_seconds_;
  }
  b.tuning_hz = tuning_at((s + 3 * bit) >> SoftBits::kFrac);
  return b;
}

FrameDetector::Choice FrameDetector::likeliest(const SoftBits& bits, Bits& b, int64_t s, int64_t bit,
                                               uint8_t per_bit, float weakest, int from, float idle_odds) const {
  // Each tone's amplitude and the noise as the per-bit decisions weigh them:
  // ln p(bits | character) = sum over the tones of ln I0(2 a |sum| / n) - k a^2 / n
  // for a tone of amplitude a sent in k of the bits, with noise power n in a
  // bit's correlation.
  const ToneLevels& levels = bits.levels();
  const int64_t centre = s + 3 * bit;
  const float n = static_cast<float>(levels.noise_power());
  const float am2 = levels.on_amplitude2(bits.measured_level(centre, true), true);
  const float as2 = levels.on_amplitude2(bits.measured_level(centre, false), false);
  const float am = std::sqrt(am2), as = std::sqrt(as2);
  const double shifted = shifted_[model_];
  auto likelihood = [&](uint32_t pattern) {
    const Sums r = sums(b, pattern, shifted, from);
    return log_i0(2.0f * am * std::abs(r.mark) / n) - static_cast<float>(r.marks) * am2 / n +
           log_i0(2.0f * as * std::abs(r.space) / n) - static_cast<float>(r.spaces) * as2 / n;
  };
  // With one tone faded far below the other the per-bit decisions, which
  // weigh each bit by the levels around it, do better.
  const bool balanced = am2 < tuning_.balance * as2 && as2 < tuning_.balance * am2;
  uint8_t decided = per_bit;
  bool idle = false;
  if (whole_frames() && (mode_ == FrameDecision::whole_frame || (balanced && weakest < tuning_.clear))) {
    // Also a little either side of the frequency followed: it lags a
    // drifting sender, and noise moves it.
    float best = likelihood(pattern_of(per_bit));
    float best_idle = -1e30f;
    const Bits followed = b;
    for (double d : {0.0, -tuning_.search_hz, tuning_.search_hz}) {
      for (int i = 0; i < kBits; ++i) {
        b.mark_turn[i] = followed.mark_turn[i] + d * bit_seconds_;
        b.space_turn[i] = followed.space_turn[i] + d * bit_seconds_;
      }
      for (uint8_t code = 0; code < 32; ++code) {
        const float l = likelihood(pattern_of(code));
        if (l > best) {
          best = l;
          decided = code;
        }
      }
      best_idle = std::max(best_idle, likelihood(kIdlePattern));
    }
    b = followed;
    idle = best_idle > best + idle_odds;
  }
  const bool noise = balanced && energy_over_noise(b, pattern_of(decided), whole_frames(),
                                                   static_cast<float>(levels.noise_alone())) < tuning_.noise_frame;
  return {decided, noise, balanced, idle};
}

uint8_t FrameDetector::decide(const SoftBits& bits, int64_t s, int64_t bit, uint8_t per_bit, float weakest,
                              bool learn, bool found, float idle_odds) {
  if (mode_ == FrameDecision::per_bit) return per_bit;
  bit_seconds_ = static_cast<double>(bit) / SoftBits::kOne / decimated_rate_;
  const double since = static_cast<double>(s - last_frame_) / SoftBits::kOne / decimated_rate_;
  if (frames_ > 0 && since > tuning_.pause_seconds) {
    frames_ = 0;
    coherence_[kContinuous] = coherence_[kTwoOscillators] = runs_coherence_ = 0.0;
    ++run_;
  }
  // What the spectrum's tuning says, until the bits have said more.
  if (frames_ == 0) {
    offset_hz_ = tuning_at(s >> SoftBits::kFrac);
    drift_hz_per_s_ = wide_hz_ = 0.0;
  }
  shifted_[kContinuous] = space_minus_mark_hz_ * bit_seconds_;
  shifted_[kTwoOscillators] = 0.0;
  Bits b = frame_bits(bits, s, bit, offset_hz_);
  const bool whole = whole_frames();
  const Choice c = likeliest(bits, b, s, bit, per_bit, weakest, found && !mark_before(b) ? 1 : 0, idle_odds);
  if (c.idle) return kIdle;
  noise_only_ = c.noise;
  if (learn && !noise_only_) {
    const ToneLevels& levels = bits.levels();
    const double pair_power = std::max(0.0, (levels.mark_power() + levels.space_power()) / 2.0 - levels.noise_power());
    follow(b, pattern_of(per_bit), pattern_of(c.code), since, c.balanced, pair_power);
  }
  decisions_.push({s, bit, per_bit, weakest, whole, found, run_});
  last_frame_ = s;
  return c.code;
}

bool FrameDetector::revise(const SoftBits& bits, int64_t start_sample, uint8_t& code) const {
  if (mode_ != FrameDecision::automatic || !whole_frames()) return true;
  for (size_t age = 0; age < decisions_.length() && static_cast<int64_t>(age) < decisions_.pushed(); ++age) {
    const Decision& d = decisions_[age];
    if (d.s >> SoftBits::kFrac != start_sample) continue;
    if (d.whole || d.run != run_ || !bits.available(d.s - d.bit, d.s + Frame::span(Frame::kStopBit, d.bit)))
      return true;
    // Where the sender was then, by the frequency and drift followed since.
    const double back = static_cast<double>(last_frame_ - d.s) / SoftBits::kOne / decimated_rate_;
    Bits b = frame_bits(bits, d.s, d.bit, offset_hz_ - drift_hz_per_s_ * back);
    const Choice c = likeliest(bits, b, d.s, d.bit, d.per_bit, d.weakest, d.found && !mark_before(b) ? 1 : 0,
                               std::numeric_limits<float>::infinity());
    code = c.code;
    return !c.noise;
  }
  return true;
}

bool FrameDetector::mark_before(const Bits& b) const {
  // Against the stronger tone's mean over the frame's own bits.
  float frame = 0.0f;
  for (int i = 1; i < kBits; ++i) frame += std::max(std::norm(b.mark[i]), std::norm(b.space[i]));
  return std::norm(b.mark[0]) >= tuning_.carrier_share * frame / (kBits - 1);
}

double FrameDetector::energy_over_noise(const Bits& b, uint32_t pattern, bool whole, float noise) const {
  double energy = 0.0;
  int sums_count = 0;
  if (whole) {
    const Sums r = sums(b, pattern, shifted_[model_], 1);
    if (r.marks > 0) energy += std::norm(r.mark) / r.marks, ++sums_count;
    if (r.spaces > 0) energy += std::norm(r.space) / r.spaces, ++sums_count;
  } else {
    // Bit 0, the mark before the start bit, is the last character's.
    cfloat runs[kBits];
    int lengths[kBits];
    sums_count = run_sums(b, pattern, 1, runs, lengths);
    for (int r = 0; r < sums_count; ++r) energy += std::norm(runs[r]) / lengths[r];
  }
  return energy / noise - sums_count;
}

double FrameDetector::coherence_of_runs(const Bits& b, uint32_t pattern) const {
  cfloat runs[kBits];
  int lengths[kBits];
  const int count = run_sums(b, pattern, 0, runs, lengths);
  float sum = 0.0f, magnitudes = 0.0f;
  for (int r = 0; r < count; ++r) sum += std::abs(runs[r]);
  for (int i = 0; i < kBits; ++i) magnitudes += std::abs(pattern >> i & 1u ? b.mark[i] : b.space[i]);
  return magnitudes > 0.0f ? sum / magnitudes : 0.0;
}

void FrameDetector::follow(const Bits& b, uint32_t per_bit, uint32_t decided, double since, bool balanced,
                           double pair_power) {
  // Which phase rule holds, judged on the bits as read one by one (judged on
  // its own decisions a rule would always seem to hold).
  const int settled = std::min(frames_ + 1, 16);
  for (int m : {kContinuous, kTwoOscillators}) {
    const double c = coherence_of(b, per_bit, shifted_[m]);
    if (c < 0.0) return;
    coherence_[m] += (c - coherence_[m]) / settled;
  }
  runs_coherence_ += (coherence_of_runs(b, per_bit) - runs_coherence_) / settled;
  if (mode_ != FrameDecision::whole_frame)
    model_ = coherence_[kTwoOscillators] > coherence_[kContinuous] ? kTwoOscillators : kContinuous;

  // The frequency error left, each tone's: how far each bit's phase has
  // turned past the one before it where both carry that tone.
  cfloat c[kBits];
  aligned(b, decided, shifted_[model_], c);
  cfloat mark_turned, space_turned;
  bool was_mark = true;  // bit 0 is mark
  for (int i = 0; i < kBits; ++i) {
    const bool is_mark = (decided >> i & 1u) != 0;
    if (i > 0 && is_mark == was_mark) (is_mark ? mark_turned : space_turned) += c[i] * std::conj(c[i - 1]);
    was_mark = is_mark;
  }
  // Both tones' error together, quickly (and its drift); the shift's, from
  // the difference between them, slowly: it is the sender's and stays.
  if (frames_ > 0) offset_hz_ += drift_hz_per_s_ * std::min(since, tuning_.pause_seconds);
  const cfloat turned = mark_turned + space_turned;
  if (frames_ < tuning_.acquire_frames) {
    // Each frame's turning, as if measured against where the run began:
    // their sum weighs each by how loud its bits of one tone were, so that
    // a frame read in the noise just before the carrier moves little.
    if (frames_ == 0) {
      acquire_from_hz_ = offset_hz_;
      acquired_ = {static_cast<float>(tuning_.acquire_prior * pair_power), 0.0f};
    }
    acquired_ += turned * turn(-(offset_hz_ - acquire_from_hz_) * bit_seconds_);
    if (std::norm(acquired_) > 0.0f) offset_hz_ = acquire_from_hz_ + std::arg(acquired_) / (kTwoPi * bit_seconds_);
  } else if (std::norm(turned) > 0.0f) {
    const double error_hz = std::arg(turned) / (kTwoPi * bit_seconds_);
    offset_hz_ += std::max(tuning_.follow_gain, 1.0 / (frames_ + 2)) * error_hz;
    if (frames_ >= 8) drift_hz_per_s_ = std::clamp(drift_hz_per_s_ + tuning_.drift_gain * error_hz, -tuning_.drift_range, tuning_.drift_range);
  }
  offset_hz_ = std::clamp(offset_hz_, b.tuning_hz - tuning_.offset_range, b.tuning_hz + tuning_.offset_range);
  if (balanced && std::norm(mark_turned) > 0.0f && std::norm(space_turned) > 0.0f) {
    const double wider_hz = (std::arg(space_turned) - std::arg(mark_turned)) / (kTwoPi * bit_seconds_);
    wide_hz_ = std::clamp(wide_hz_ + tuning_.wide_gain * wider_hz, -tuning_.wide_range, tuning_.wide_range);
  }
  ++frames_;
}

}  // namespace modem
