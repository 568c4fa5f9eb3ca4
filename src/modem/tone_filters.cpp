#include "modem/tone_filters.h"

#include <algorithm>

#include "modem/nco.h"

namespace modem {

ToneFilters::ToneFilters(double shift_hz, double decimated_rate, int bit_length, int step)
    : step_(phase_step(shift_hz / 2.0, decimated_rate)),
      bit_length_(bit_length),
      bit_(static_cast<size_t>(bit_length)),
      step_out_(std::max(1, step)),
      until_out_(step_out_ - 1) {}

bool ToneFilters::push(cfloat z, cfloat& lower_out, cfloat& upper_out) {
  const SineTable& sine = SineTable::get();
  const cfloat rot(sine.cos_nearest(phase_), sine.sin_nearest(phase_));
  phase_ += step_;
  // z e^{+j theta} moves the lower tone to zero, z e^{-j theta} the upper.
  const float zr = z.real(), zi = z.imag(), c = rot.real(), sn = rot.imag();
  const cfloat lower(zr * c - zi * sn, zr * sn + zi * c);
  const cfloat upper(zr * c + zi * sn, zi * c - zr * sn);
  const Pair gone = bit_.push({lower, upper});
  lower_sum_ += lower - gone.lower;
  upper_sum_ += upper - gone.upper;
  if (++since_sum_ == bit_length_) {
    // Sum afresh once a bit so rounding cannot build up, oldest first.
    since_sum_ = 0;
    lower_sum_ = upper_sum_ = 0.0f;
    for (size_t age = bit_.length(); age-- > 0;) {
      lower_sum_ += bit_[age].lower;
      upper_sum_ += bit_[age].upper;
    }
  }
  if (until_out_-- > 0) return false;
  until_out_ = step_out_ - 1;
  const float scale = 1.0f / static_cast<float>(bit_length_);
  lower_out = lower_sum_ * scale;
  upper_out = upper_sum_ * scale;
  return true;
}

}  // namespace modem
