/*
 * Derives the decimation, output rate and gain that the header's mixing loop runs on.
 */
#include "modem/front_end.h"

namespace modem {

FrontEnd::FrontEnd(const ModemSettings& settings) : sample_rate_(settings.sample_rate) {
  const double pass = settings.shift_hz / 2.0 + 120.0;
  const double target = std::max(1000.0, 4.0 * pass);
  // Truncating keeps the output rate at or above target: 44100 / 1000 gives 44, so about 1002 Hz.
  decimation_ = std::max(1, static_cast<int>(settings.sample_rate / target));
  decimated_rate_ = static_cast<double>(settings.sample_rate) / decimation_;
  const double d = decimation_;
  // Each of the three sums gains d.
  gain_ = static_cast<float>(1.0 / (static_cast<double>(kScale) * d * d * d));
  until_output_ = decimation_;
}

// Phase carries on unbroken.
void FrontEnd::tune(double centre_hz) { step_ = phase_step(centre_hz, sample_rate_); }

}  // namespace modem
