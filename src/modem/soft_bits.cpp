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
      chain_start_(static_cast<size_t>(bit_length)),
      chain_end_(static_cast<size_t>(bit_length) * static_cast<size_t>(2 * tuning.level_bits + 1)),
      llr_(kHistory) {
  // The pieces n bits back from the window's newest that cover j, wherever
  // j is: a run of them.
  for (int n = 0; n < 2 * tuning_.level_bits; ++n) {
    if (std::llabs(lookahead_ - 1 - static_cast<int64_t>(n) * bit_length_ - bit_length_ / 2) > bit_length_ / 2) continue;
    if (at_j_to_ < at_j_from_) at_j_from_ = n;
    at_j_to_ = n;
  }
}

inline void SoftBits::sum_window(Shares& here) {
  const int pieces = 2 * tuning_.level_bits;
  const size_t place = static_cast<size_t>(chain_place_);
  PieceSums& start = chain_start_[place];
  if (chain_piece_ == 0) start = PieceSums{};
  start.mark += here.mark;
  start.space += here.space;
  start.mark_stronger += here.mark_stronger;
  const PieceSums& end = chain_end_[place * static_cast<size_t>(pieces + 1) + static_cast<size_t>(chain_piece_ + 1)];
  here.window_mark = end.mark + start.mark;
  here.window_space = end.space + start.space;
  here.window_mark_stronger = end.mark_stronger + start.mark_stronger;
  if (chain_piece_ == pieces - 1) end_chain_block(here);
  if (++chain_place_ == bit_length_) {
    chain_place_ = 0;
    if (++chain_piece_ == pieces) chain_piece_ = 0;
  }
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
  Shares share{mark_stronger ? stronger : 0.0, mark_stronger ? 0.0 : stronger, mark_stronger};
  sum_window(share);
  shares_.push(share);
  const Sample& before = samples_[0];
  here.sum_m = (k_ > 0 ? before.sum_m : 0.0) + static_cast<double>(env.mark) * env.mark;
  here.sum_s = (k_ > 0 ? before.sum_s : 0.0) + static_cast<double>(env.space) * env.space;
  env_.push(env);
  samples_.push(here);
  llr_.push(Llr{0.0f, levels_.generation() - 1});
  if (k_ >= lookahead_) {
    const int64_t j = k_ - lookahead_;
    if (!levels_from_window(j, measured_phase_)) measure_levels(j, measured_phase_);
    if (++measured_phase_ == bit_length_) measured_phase_ = 0;
  }
}

void SoftBits::end_chain_block(const Shares& here) {
  // The block ends: its sums from each piece to its end, for the next.
  const int pieces = 2 * tuning_.level_bits;
  PieceSums run;
  PieceSums* ends = &chain_end_[static_cast<size_t>(chain_place_) * static_cast<size_t>(pieces + 1)];
  ends[pieces] = run;
  for (int n = pieces - 1; n >= 0; --n) {
    const Shares& p = n == pieces - 1 ? here : shares_.at(k_ - static_cast<int64_t>(pieces - 1 - n) * bit_length_);
    run.mark += p.mark;
    run.space += p.space;
    run.mark_stronger += p.mark_stronger;
    ends[n] = run;
  }
}

void SoftBits::end() {
  if (ended_) return;
  for (int64_t j = std::max<int64_t>(0, k_ - lookahead_ + 1); j <= k_; ++j) measure_levels(j, static_cast<int>(j % bit_length_));
  ended_ = true;
}

bool SoftBits::levels_from_window(int64_t j, int phase) {
  // The usual case: no bit is judged here, the levels are each tone's own,
  // the whole window is remembered and each tone was the stronger in some
  // of its pieces.  Then they are the window's sums as they came, as
  // measure_levels() finds them.
  if (phase == 0 || miss_flat_ < tuning_.flat_better * miss_own_) return false;
  const int pieces = 2 * tuning_.level_bits;
  const int64_t newest_end = j + lookahead_ - 1;
  const int64_t oldest_end = newest_end - static_cast<int64_t>(pieces - 1) * bit_length_;
  if (newest_end > k_ || oldest_end < std::max<int64_t>(0, k_ - kHistory + 1)) return false;
  const Shares& window = shares_.at(newest_end);
  const int count_m = window.window_mark_stronger, count_s = pieces - count_m;
  if (count_m == 0 || count_s == 0) return false;
  Sample& at = samples_.at(j);
  at.mark_level = static_cast<float>(window.window_mark / count_m);
  at.space_level = static_cast<float>(window.window_space / count_s);
  return true;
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
  if (all) {
    // The window's sums, found as its newest piece came; those without the
    // pieces at j from them.
    const Shares& window = shares_.at(newest_end);
    sum_m = window.window_mark;
    sum_s = window.window_space;
    count_m = window.window_mark_stronger;
    others_s = pieces - std::max(0, at_j_to_ - at_j_from_ + 1);
  } else {
    add(n_from, std::min(n_to, at_j_from_ - 1), false);
    add(std::max(n_from, at_j_from_), std::min(n_to, at_j_to_), true);
    add(std::max(n_from, at_j_to_ + 1), n_to, false);
  }
  count_s = std::max(0, n_to - n_from + 1) - count_m;
  // Without the pieces at j: only a bit's judging below reads them.
  auto find_others = [&] {
    if (!all) return;
    double at_m = 0.0, at_s = 0.0;
    int at_count = 0;
    for (int n = at_j_from_; n <= at_j_to_; ++n) {
      const Shares& p = shares_.at(piece_end(n));
      at_m += p.mark;
      at_s += p.space;
      at_count += p.mark_stronger;
    }
    other_m = sum_m - at_m;
    other_s = sum_s - at_s;
    others_m = count_m - at_count;
  };
  auto count_others = [&] {
    find_others();
    others_s -= others_m;
  };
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
  // A tone never the stronger: faded away if the other one comes and goes
  // (it carries the data alone), the line idling if the other stays on.
  // Idling, it is as loud as learnt, but no louder than the other: the
  // few bits of it among the other's that the window may hold lie in a
  // fade of it (a character of mostly marks in a fade of the space tone
  // read its start bit as mark, against the space's level from before the
  // fade, and was lost).
  auto absent = [&](float peak, double Sample::*other_sum, float other_level, double learnt) {
    return window_sum(other_sum) > tuning_.idle_on * other_level * samples ? std::min(static_cast<float>(learnt), other_level)
                                                                           : peak;
  };
  const float level_m = count_m > 0 ? static_cast<float>(sum_m / count_m) : 0.0f;
  const float level_s = count_s > 0 ? static_cast<float>(sum_s / count_s) : 0.0f;
  at.mark_level = count_m > 0 ? level_m : absent(peak_m, &Sample::sum_s, level_s, levels_.mark_power());
  at.space_level = count_s > 0 ? level_s : absent(peak_s, &Sample::sum_m, level_m, levels_.space_power());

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
    count_others();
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
  // Against all the noise, the other tone's leakage included: after a strong
  // carrier has gone, the noise beside the leakage (what carrier_gone weighs
  // by) is small enough that noise alone passed for a tone where a frame's
  // start bit was looked for, and a false character followed the text.
  return on * on > tuning_.present * levels_.noise_power();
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
