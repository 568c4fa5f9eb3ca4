#include "modem/soft_bits.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace modem {

namespace {

// How far either side of a bit the tones' levels there are measured: short
// enough to follow a fade of one tone on an HF path (about a fifth of a
// second at 0.5 to 1 Hz Doppler spread), long enough to see both tones.
constexpr int kLevelBits = 5;
// How quickly the measures of how well each way foretells a bit follow
// (a share a bit: some 6 s).
constexpr float kMissRate = 1.0f / 256.0f;
// The bits either side are taken only where they foretell clearly better:
// without fading the two ways foretell about as well, and a tone faded
// alone would be lost among the other's bits.
constexpr float kFlatBetter = 0.6f;
// A tone whose mean power over the window is this much of its power where
// it is on has stayed on: the line idles.
constexpr float kIdleOn = 0.7f;

// A tone is there when its power is this many times the noise's in a filter
// (noise alone passes one time in twenty).
constexpr float kPresent = 3.0f;

// Past the end of the input: clearly mark.
constexpr float kEndedLlr = 8.0f;

}  // namespace

SoftBits::SoftBits(int bit_length)
    : bit_length_(bit_length),
      lookahead_(kLevelBits * bit_length),
      mark_corr_(kHistory, cfloat{}),
      space_corr_(kHistory, cfloat{}),
      mark_env_(kHistory, 0.0f),
      space_env_(kHistory, 0.0f),
      mark_level_(kHistory, 0.0f),
      space_level_(kHistory, 0.0f),
      piece_m_(kHistory, 0.0f),
      piece_s_(kHistory, 0.0f),
      sum_env_m_(kHistory, 0.0),
      sum_env_s_(kHistory, 0.0),
      llr_cache_(kHistory, 0.0f),
      llr_generation_(kHistory, 0u) {}

void SoftBits::push(cfloat m, cfloat s) {
  ++k_;
  const size_t i = slot(k_);
  mark_corr_[i] = m;
  space_corr_[i] = s;
  // |z| as the root of its norm: std::abs guards against overflow, which
  // these magnitudes never come near, at many times the cost.
  mark_env_[i] = std::sqrt(std::norm(m));
  space_env_[i] = std::sqrt(std::norm(s));
  llr_generation_[i] = levels_.generation() - 1;
  // The piece of a bit's length ending here: each tone's strongest power.
  float pm = 0, ps = 0;
  for (int64_t b = std::max<int64_t>(0, k_ - bit_length_ + 1); b <= k_; ++b) {
    pm = std::max(pm, mark_env_[slot(b)]);
    ps = std::max(ps, space_env_[slot(b)]);
  }
  piece_m_[i] = pm * pm;
  piece_s_[i] = ps * ps;
  const size_t before = slot(k_ - 1);
  sum_env_m_[i] = (k_ > 0 ? sum_env_m_[before] : 0.0) + static_cast<double>(mark_env_[i]) * mark_env_[i];
  sum_env_s_[i] = (k_ > 0 ? sum_env_s_[before] : 0.0) + static_cast<double>(space_env_[i]) * space_env_[i];
  if (k_ >= lookahead_) measure_levels(k_ - lookahead_);
}

void SoftBits::end() {
  if (ended_) return;
  for (int64_t j = std::max<int64_t>(0, k_ - lookahead_ + 1); j <= k_; ++j) measure_levels(j);
  ended_ = true;
}

void SoftBits::measure_levels(int64_t j) {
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
  for (int64_t e = j + lookahead_ - 1, n = 0; n < 2 * kLevelBits; ++n, e -= bit_length_) {
    if (e > last || !remembered(e)) continue;
    const size_t at = slot(e);
    const float m = piece_m_[at], s = piece_s_[at];
    peak_m = std::max(peak_m, m);
    peak_s = std::max(peak_s, s);
    const double p = std::max(m, s);
    // Without the pieces at j, to tell how well the levels foretell a bit.
    const bool at_j = std::llabs(e - bit_length_ / 2 - j) <= bit_length_ / 2;
    if (m > s) {
      sum_m += p;
      ++count_m;
      if (!at_j) other_m += p, ++others_m;
    } else {
      sum_s += p;
      ++count_s;
      if (!at_j) other_s += p, ++others_s;
    }
  }
  const size_t at = slot(j);
  // The window's samples, from the running sums of the envelopes' powers.
  const int64_t first = std::max<int64_t>({0, j - lookahead_, k_ - kHistory + 1});
  const float samples = static_cast<float>(std::max<int64_t>(1, last - first + 1));
  auto window_sum = [&](const std::vector<double>& sums) {
    return static_cast<float>(std::max(0.0, sums[slot(last)] - (first > 0 ? sums[slot(first - 1)] : 0.0)));
  };
  const float all_m = window_sum(sum_env_m_), all_s = window_sum(sum_env_s_);
  // A tone never the stronger: faded away if the other one comes and goes
  // (it carries the data alone), the line idling if the other stays on.
  auto absent = [&](float peak, float other_all, float other_level) {
    return other_all > kIdleOn * other_level * samples ? -1.0f : peak;
  };
  const float level_m = count_m > 0 ? static_cast<float>(sum_m / count_m) : 0.0f;
  const float level_s = count_s > 0 ? static_cast<float>(sum_s / count_s) : 0.0f;
  mark_level_[at] = count_m > 0 ? level_m : absent(peak_m, all_s, level_s);
  space_level_[at] = count_s > 0 ? level_s : absent(peak_s, all_m, level_m);

  // Flat fading quicker than the window (flutter): both tones fade
  // together, and each tone's level from its own bits, other bits than
  // the other tone's, differs from the other's by chance.  There the
  // stronger power of the pieces a bit either side and at j is both tones'
  // level: measured over the same bits, following the fade bit by bit.
  // Which way foretells each bit's power better, from the bits either
  // side of it or from the window's bits of its tone, is measured as the
  // bits come; the better one is taken.
  const bool judge = j % bit_length_ == 0;
  if (!judge && !(miss_flat_ < kFlatBetter * miss_own_)) return;
  auto piece_at = [&](int64_t centre) {
    const int64_t e = centre + bit_length_ / 2;
    return e <= last && remembered(e) ? std::max(piece_m_[slot(e)], piece_s_[slot(e)]) : -1.0f;
  };
  const float before = piece_at(j - bit_length_), here = piece_at(j), after = piece_at(j + bit_length_);
  if (before < 0.0f || here < 0.0f || after < 0.0f) return;
  if (judge) {
    const bool mark_here = piece_m_[slot(j + bit_length_ / 2)] > piece_s_[slot(j + bit_length_ / 2)];
    const int others = mark_here ? others_m : others_s;
    if (others > 0) {
      const float n = levels_.noise_power();
      const float own = static_cast<float>((mark_here ? other_m : other_s) / others);  // its tone's bits
      const float flat = 0.5f * (before + after);
      const float miss_own = std::log((here + n) / (own + n)), miss_flat = std::log((here + n) / (flat + n));
      miss_own_ += kMissRate * (miss_own * miss_own - miss_own_);
      miss_flat_ += kMissRate * (miss_flat * miss_flat - miss_flat_);
    }
  }
  if (miss_flat_ < kFlatBetter * miss_own_) mark_level_[at] = space_level_[at] = (before + here + after) / 3.0f;
}

bool SoftBits::available(int64_t from, int64_t to) const {
  if (ended_) return (from >> kFrac) <= k_;
  return (to >> kFrac) + 1 + lookahead_ <= k_;
}

float SoftBits::llr_at_index(int64_t k) const {
  if (k > k_) return ended_ ? kEndedLlr : 0.0f;
  if (k <= k_ - kHistory) return 0.0f;
  const size_t i = slot(k);
  if (llr_generation_[i] != levels_.generation()) {
    llr_cache_[i] = levels_.llr(mark_env_[i], space_env_[i], mark_level_[i], space_level_[i]);
    llr_generation_[i] = levels_.generation();
  }
  return llr_cache_[i];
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
  const size_t i = slot(k);
  const float on = mark ? mark_env_[i] : space_env_[i];
  return on * on > kPresent * levels_.noise_power();
}

bool SoftBits::carrier_gone(int64_t pos) const {
  const int64_t k = nearest(pos);
  if (k > k_) return !ended_;
  if (k <= k_ - kHistory) return true;
  const size_t i = slot(k);
  const float power = std::max(mark_env_[i] * mark_env_[i], space_env_[i] * space_env_[i]);
  return !(power > kPresent * levels_.noise_power());
}

float SoftBits::power_over_noise(int64_t k) const {
  if (!remembered(k)) return 0.0f;
  const size_t i = slot(k);
  return std::max(mark_env_[i] * mark_env_[i], space_env_[i] * space_env_[i]) / levels_.noise_power();
}

SoftBits::cfloat SoftBits::correlation(int64_t pos, bool mark) const {
  const int64_t k = nearest(pos);
  if (!remembered(k)) return {};
  return mark ? mark_corr_[slot(k)] : space_corr_[slot(k)];
}

float SoftBits::measured_level(int64_t pos, bool mark) const {
  const int64_t k = nearest(pos);
  // Levels are measured a few bits behind the newest sample.
  if (!remembered(k) || k > k_ - (ended_ ? 0 : lookahead_)) return -1.0f;
  return mark ? mark_level_[slot(k)] : space_level_[slot(k)];
}

bool SoftBits::space_stronger(int64_t pos) const {
  const int64_t k = nearest(pos);
  if (!remembered(k)) return false;
  return space_env_[slot(k)] > mark_env_[slot(k)];
}

void SoftBits::learn(int64_t pos, bool mark) {
  if (!learning_) return;
  const int64_t k = nearest(pos);
  if (k > k_ || k <= k_ - kHistory) return;
  const size_t i = slot(k);
  levels_.learn(mark_env_[i], space_env_[i], mark);
}

}  // namespace modem
