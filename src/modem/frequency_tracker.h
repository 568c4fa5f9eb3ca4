// Frequency tracking (AFC): an averaged spectrum of the band, a quarter of a
// second a block, retunes the centre onto a signal up to range_hz off.
#pragma once

#include <complex>
#include <optional>
#include <vector>

#include "modem/fft.h"
#include "modem/modem_settings.h"
#include "modem/receiver_tuning.h"

namespace modem {

class FrequencyTracker {
 public:
  using cfloat = std::complex<float>;

  FrequencyTracker(const ModemSettings& settings, double decimated_rate, int range_hz, const AfcTuning& tuning);

  // One decimated sample in; true when the offset has changed.
  bool push(cfloat z);
  // Where the signal's centre lies from the nominal one.
  double offset_hz() const { return offset_hz_; }
  // The centre is put here instead (by a finer measure).
  void hold_at(double offset_hz) { offset_hz_ = offset_hz; }

 private:
  bool spectrum_block();

  double shift_hz_;
  double decimated_rate_;
  int range_hz_;
  AfcTuning tuning_;
  std::vector<float> fft_re_, fft_im_;
  std::optional<Fft> fft_;
  std::vector<float> window_, spectrum_;
  int fft_size_ = 0;
  int fill_ = 0;
  int blocks_ = 0;
  double offset_hz_ = 0.0;
};

}  // namespace modem
