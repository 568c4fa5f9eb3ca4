#include "modem/soft_bits.h"

#include <cstddef>

namespace modem {

namespace {

// Past the end of the input: clearly mark.
constexpr float kEndedLlr = 8.0f;

}  // namespace

SoftBits::SoftBits()
    : mark_env_(kHistory, 0.0f), space_env_(kHistory, 0.0f), llr_cache_(kHistory, 0.0f), llr_generation_(kHistory, 0u) {}

void SoftBits::push(float m, float s) {
  ++k_;
  const size_t i = static_cast<size_t>(k_ & (kHistory - 1));
  mark_env_[i] = m;
  space_env_[i] = s;
  llr_generation_[i] = levels_.generation() - 1;
}

bool SoftBits::available(int64_t from, int64_t to) const {
  if (ended_) return (from >> kFrac) <= k_;
  return (to >> kFrac) + 1 <= k_;
}

float SoftBits::llr_at_index(int64_t k) const {
  if (k > k_) return ended_ ? kEndedLlr : 0.0f;
  if (k <= k_ - kHistory) return 0.0f;
  const size_t i = static_cast<size_t>(k & (kHistory - 1));
  if (llr_generation_[i] != levels_.generation()) {
    llr_cache_[i] = levels_.llr(mark_env_[i], space_env_[i]);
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

void SoftBits::learn(int64_t pos, bool mark) {
  if (!learning_) return;
  const int64_t k = (pos + kOne / 2) >> kFrac;
  if (k > k_ || k <= k_ - kHistory) return;
  const size_t i = static_cast<size_t>(k & (kHistory - 1));
  levels_.learn(mark_env_[i], space_env_[i], mark);
}

}  // namespace modem
