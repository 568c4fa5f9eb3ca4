#include "modem/soft_bits.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace modem {

namespace {

// Past the end of the input: clearly mark.
constexpr float kEndedLlr = 8.0f;

}  // namespace

SoftBits::SoftBits(int bit_length, const LevelsTuning& tuning)
    : levels_(tuning),
      tuning_(tuning),
      bit_length_(bit_length),
      lookahead_(tuning.level_bits * bit_length),
      env_(kHistory),
      samples_(kHistory),
      piece_peak_m_(bit_length),
      piece_peak_s_(bit_length),
      shares_(kHistory),
      llr_(kHistory) {
  // The pieces n bits back from the window's newest that cover j, wherever
  // j is: a run of them.
  for (int n = 0; n < 2 * tuning_.level_bits; ++n) {
    if (std::llabs(lookahead_ - 1 - static_cast<int64_t>(n) * bit_length_ - bit_length_ / 2) > bit_length_ / 2) continue;
    if (at_j_to_ < at_j_from_) at_j_from_ = n;
    at_j_to_ = n;
  }
}

float SoftBits::RunningPeak::push(float x) {
  // The window is the end of the last block of length values and the start
  // of this one: the greatest of each is at hand, so no branch depends on
  // the data.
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

void SoftBits::push(cfloat m, cfloat s) {
  ++k_;
  Sample here;
  here.mark_corr = m;
  here.space_corr = s;
  // |z| as the root of its norm: std::abs guards against overflow, which
  // these magnitudes never come near, at many times the cost.
  const Envelopes env{std::sqrt(std::norm(m)), std::sqrt(std::norm(s))};
  // The piece of a bit's length ending here: each tone's strongest power.
  const float pm = piece_peak_m_.push(env.mark), ps = piece_peak_s_.push(env.space);
  here.piece_m = pm * pm;
  here.piece_s = ps * ps;
  const bool mark_stronger = here.piece_m > here.piece_s;
  const double stronger = std::max(here.piece_m, here.piece_s);
  shares_.push(Shares{mark_stronger ? stronger : 0.0, mark_stronger ? 0.0 : stronger, mark_stronger});
  const Sample& before = samples_[0];
  here.sum_m = (k_ > 0 ? before.sum_m : 0.0) + static_cast<double>(env.mark) * env.mark;
  here.sum_s = (k_ > 0 ? before.sum_s : 0.0) + static_cast<double>(env.space) * env.space;
  env_.push(env);
  samples_.push(here);
  llr_.push(Llr{0.0f, levels_.generation() - 1});
  if (k_ >= lookahead_) {
    measure_levels(k_ - lookahead_, measured_phase_);
    if (++measured_phase_ == bit_length_) measured_phase_ = 0;
  }
}

void SoftBits::end() {
  if (ended_) return;
  for (int64_t j = std::max<int64_t>(0, k_ - lookahead_ + 1); j <= k_; ++j) measure_levels(j, static_cast<int>(j % bit_length_));
  ended_ = true;
}

void SoftBits::measure_levels(int64_t j, int phase) {
  // Each tone's power where it is on, from the few bits either side: the
  // window in bit-long pieces, each piece's strongest envelope of either
  // tone (a bit's centre, where the running sum covers it, found once as
  // each piece comes in), and the mean power of the pieces where that tone
  // was the stronger.
  const int64_t last = std::min(k_, j + lookahead_);
  double sum_m = 0, sum_s = 0;
  float peak_m = 0, peak_s = 0;
  int count_m = 0, count_s = 0;
  double other_m = 0, other_s = 0;
  int others_m = 0, others_s = 0;
  // The pieces end a bit apart, newest first; those that have come and are
  // still remembered are a run of them.  Each piece's power is kept as the
  // mark's share and the space's (one of them nothing, and adding nothing
  // leaves a sum as it was), so that no branch depends on the data.
  const int pieces = 2 * tuning_.level_bits;
  const int64_t newest_end = j + lookahead_ - 1;
  const int64_t oldest_kept = std::max<int64_t>(0, k_ - kHistory + 1);
  // (All of them but near the ends of the input, with no division.)
  const int64_t oldest_end = newest_end - static_cast<int64_t>(pieces - 1) * bit_length_;
  const bool all = newest_end <= last && oldest_end >= oldest_kept;
  const int n_from =
      all || newest_end <= last ? 0 : static_cast<int>((newest_end - last + bit_length_ - 1) / bit_length_);
  const int n_to = all ? pieces - 1
                   : newest_end < oldest_kept
                       ? -1
                       : static_cast<int>(std::min<int64_t>(pieces - 1, (newest_end - oldest_kept) / bit_length_));
  auto piece_end = [&](int n) { return newest_end - static_cast<int64_t>(n) * bit_length_; };
  // The pieces before those at j, those at j, and those after: the sums
  // without the pieces at j (to tell how well the levels foretell a bit)
  // go on in the same order.
  auto add = [&](int from, int to, bool at_j) {
    for (int n = from; n <= to; ++n) {
      const Shares& p = shares_.at(piece_end(n));
      sum_m += p.mark;
      sum_s += p.space;
      count_m += p.mark_stronger;
      if (at_j) continue;
      other_m += p.mark;
      other_s += p.space;
      others_m += p.mark_stronger;
      ++others_s;
    }
  };
  add(n_from, std::min(n_to, at_j_from_ - 1), false);
  add(std::max(n_from, at_j_from_), std::min(n_to, at_j_to_), true);
  add(std::max(n_from, at_j_to_ + 1), n_to, false);
  count_s = std::max(0, n_to - n_from + 1) - count_m;
  others_s -= others_m;
  // A tone's strongest piece counts only where it was never the stronger.
  if (count_m == 0 || count_s == 0) {
    for (int n = n_from; n <= n_to; ++n) {
      const Sample& x = samples_.at(piece_end(n));
      peak_m = std::max(peak_m, x.piece_m);
      peak_s = std::max(peak_s, x.piece_s);
    }
  }
  Sample& at = samples_.at(j);
  // The window's samples, from the running sums of the envelopes' powers.
  const int64_t first = std::max<int64_t>({0, j - lookahead_, k_ - kHistory + 1});
  const float samples = static_cast<float>(std::max<int64_t>(1, last - first + 1));
  auto window_sum = [&](double Sample::*sum) {
    return static_cast<float>(std::max(0.0, samples_.at(last).*sum - (first > 0 ? samples_.at(first - 1).*sum : 0.0)));
  };
  const float all_m = window_sum(&Sample::sum_m), all_s = window_sum(&Sample::sum_s);
  // A tone never the stronger: faded away if the other one comes and goes
  // (it carries the data alone), the line idling if the other stays on.
  // Idling, it is as loud as learnt, but no louder than the other: the
  // few bits of it among the other's that the window may hold lie in a
  // fade of it (a character of mostly marks in a fade of the space tone
  // read its start bit as mark, against the space's level from before the
  // fade, and was lost).
  auto absent = [&](float peak, float other_all, float other_level, double learnt) {
    return other_all > tuning_.idle_on * other_level * samples ? std::min(static_cast<float>(learnt), other_level) : peak;
  };
  const float level_m = count_m > 0 ? static_cast<float>(sum_m / count_m) : 0.0f;
  const float level_s = count_s > 0 ? static_cast<float>(sum_s / count_s) : 0.0f;
  at.mark_level = count_m > 0 ? level_m : absent(peak_m, all_s, level_s, levels_.mark_power());
  at.space_level = count_s > 0 ? level_s : absent(peak_s, all_m, level_m, levels_.space_power());

  // Flat fading quicker than the window (flutter): both tones fade
  // together, and each tone's level from its own bits, other bits than
  // the other tone's, differs from the other's by chance.  There the
  // stronger power of the pieces a bit either side and at j is both tones'
  // level: measured over the same bits, following the fade bit by bit.
  // Which way foretells each bit's power better, from the bits either
  // side of it or from the window's bits of its tone, is measured as the
  // bits come; the better one is taken.
  const bool judge = phase == 0;
  if (!judge && !(miss_flat_ < tuning_.flat_better * miss_own_)) return;
  auto piece_at = [&](int64_t centre) {
    const int64_t e = centre + bit_length_ / 2;
    return e <= last && remembered(e) ? std::max(samples_.at(e).piece_m, samples_.at(e).piece_s) : -1.0f;
  };
  const float before = piece_at(j - bit_length_), here = piece_at(j), after = piece_at(j + bit_length_);
  if (before < 0.0f || here < 0.0f || after < 0.0f) return;
  if (judge) {
    const Sample& centre = samples_.at(j + bit_length_ / 2);
    const bool mark_here = centre.piece_m > centre.piece_s;
    const int others = mark_here ? others_m : others_s;
    if (others > 0) {
      const float n = levels_.noise_power();
      const float own = static_cast<float>((mark_here ? other_m : other_s) / others);  // its tone's bits
      const float flat = 0.5f * (before + after);
      const float miss_own = std::log((here + n) / (own + n)), miss_flat = std::log((here + n) / (flat + n));
      miss_own_ += tuning_.miss_rate * (miss_own * miss_own - miss_own_);
      miss_flat_ += tuning_.miss_rate * (miss_flat * miss_flat - miss_flat_);
    }
  }
  if (miss_flat_ < tuning_.flat_better * miss_own_) at.mark_level = at.space_level = (before + here + after) / 3.0f;
}

bool SoftBits::available(int64_t from, int64_t to) const {
  if (ended_) return (from >> kFrac) <= k_;
  return (to >> kFrac) + 1 + lookahead_ <= k_;
}

float SoftBits::llr_at_index(int64_t k) const {
  if (k > k_) return ended_ ? kEndedLlr : 0.0f;
  if (k <= k_ - kHistory) return 0.0f;
  // A sample whose levels are not measured yet is weighed by the learnt
  // levels alone, and not kept: its levels are measured a few bits on.
  if (!levels_measured(k)) return levels_.llr(env_.at(k).mark, env_.at(k).space, -1.0f, -1.0f);
  Llr& cached = llr_.at(k);
  if (cached.generation != levels_.generation()) {
    const Sample& x = samples_.at(k);
    cached.llr = levels_.llr(env_.at(k).mark, env_.at(k).space, x.mark_level, x.space_level);
    cached.generation = levels_.generation();
  }
  return cached.llr;
}

float SoftBits::llr(int64_t pos) const {
  const int64_t i = pos >> kFrac;
  const float frac = static_cast<float>(pos & (kOne - 1)) * (1.0f / kOne);
  const float a = llr_at_index(i);
  if (frac == 0.0f) return a;
  return a + (llr_at_index(i + 1) - a) * frac;
}

bool SoftBits::tone_present(int64_t pos, bool mark) const {
  const int64_t k = nearest(pos);
  if (k > k_) return ended_ ? mark : false;
  if (k <= k_ - kHistory) return false;
  const float on = mark ? env_.at(k).mark : env_.at(k).space;
  return on * on > tuning_.present * static_cast<float>(levels_.noise_alone());
}

bool SoftBits::carrier_gone(int64_t pos) const {
  const int64_t k = nearest(pos);
  if (k > k_) return !ended_;
  if (k <= k_ - kHistory) return true;
  const Envelopes& x = env_.at(k);
  const float power = std::max(x.mark * x.mark, x.space * x.space);
  return !(power > tuning_.present * static_cast<float>(levels_.noise_alone()));
}

float SoftBits::power_over_noise(int64_t k) const {
  if (!remembered(k)) return 0.0f;
  const Envelopes& x = env_.at(k);
  return std::max(x.mark * x.mark, x.space * x.space) / static_cast<float>(levels_.noise_alone());
}

SoftBits::cfloat SoftBits::correlation(int64_t pos, bool mark) const {
  const int64_t k = nearest(pos);
  if (!remembered(k)) return {};
  return mark ? samples_.at(k).mark_corr : samples_.at(k).space_corr;
}

float SoftBits::measured_level(int64_t pos, bool mark) const {
  const int64_t k = nearest(pos);
  if (!remembered(k) || !levels_measured(k)) return -1.0f;
  return mark ? samples_.at(k).mark_level : samples_.at(k).space_level;
}

bool SoftBits::space_stronger(int64_t pos) const {
  const int64_t k = nearest(pos);
  if (!remembered(k)) return false;
  return env_.at(k).space > env_.at(k).mark;
}

void SoftBits::learn(int64_t pos, bool mark) {
  if (!learning_) return;
  const int64_t k = nearest(pos);
  if (k > k_ || k <= k_ - kHistory) return;
  levels_.learn(env_.at(k).mark, env_.at(k).space, mark);
}

}  // namespace modem
