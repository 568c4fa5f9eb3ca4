// Numerically controlled oscillator: a 32-bit phase accumulator (one turn is
// 2^32) read through a sine table with linear interpolation.
#pragma once

#include <cmath>
#include <cstdint>

namespace modem {

class SineTable {
 public:
  static constexpr int kBits = 12;
  static constexpr int kSize = 1 << kBits;

  static const SineTable& get() {
    static const SineTable table;
    return table;
  }
  float sin(uint32_t phase) const {
    const uint32_t i = phase >> (32 - kBits);
    const float frac = static_cast<float>(phase & ((1u << (32 - kBits)) - 1)) *
                       (1.0f / static_cast<float>(1u << (32 - kBits)));
    return v_[i] + (v_[i + 1] - v_[i]) * frac;
  }
  float cos(uint32_t phase) const { return sin(phase + 0x40000000u); }
  // Nearest entry, for mixers: the error stays below -66 dB.
  float sin_nearest(uint32_t phase) const { return v_[(phase + (1u << (31 - kBits))) >> (32 - kBits)]; }
  float cos_nearest(uint32_t phase) const { return sin_nearest(phase + 0x40000000u); }

 private:
  SineTable() {
    for (int i = 0; i <= kSize; ++i) v_[i] = static_cast<float>(std::sin(2.0 * M_PI * i / kSize));
  }
  float v_[kSize + 1];
};

// Phase step per sample for a frequency (Hz, may be fractional) at a rate.
inline uint32_t phase_step(double hz, double rate) {
  double turns = hz / rate;
  turns -= std::floor(turns);
  return static_cast<uint32_t>(static_cast<uint64_t>(std::llround(turns * 4294967296.0)));
}

}  // namespace modem
