// The spectrum of the received audio for a tuning aid: a windowed FFT over
// blocks of input, the newest block's power for a waterfall, and an average
// over about a second from which the signal's offset from the set tones is
// estimated.
//
// The FFT's length is chosen from the sample rate so that a bin is 4 to 6 Hz
// wide; blocks do not overlap, so a new frame comes every 0.17 to 0.26 s.
// The offset estimate searches the pair of tones (mark and space, a shift
// apart) that holds the most power near the set ones, then takes the centre
// of the power around each tone.
// All buffers are allocated by the constructor; process() allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "modem/fft.h"

namespace modem {

struct OffsetEstimate {
  bool found = false;      // a pair of tones stands out of the band's noise
  float offset_hz = 0.0f;  // the signal's mark minus the set mark
  float snr_db = 0.0f;     // the stronger tone above the band's noise floor
};

class Spectrum {
 public:
  explicit Spectrum(int sample_rate);

  void process(const float* in, size_t n);   // full scale is 1.0

  int sample_rate() const { return rate_; }
  int fft_size() const { return size_; }
  float bin_hz() const { return static_cast<float>(rate_) / static_cast<float>(size_); }
  // Frames computed so far (one per fft_size() input samples).
  int64_t frames() const { return frames_; }

  // The newest frame over [low_hz, high_hz) in `columns` equal parts: each
  // part's strongest bin in dB (full-scale sine = 0 dB).  Parts narrower than
  // a bin take the bin under their centre.
  void band_db(float low_hz, float high_hz, int columns, float* out) const;
  // The averaged spectrum's noise floor in the tuning band (its median, dB).
  float noise_floor_db() const;
  // The signal near the set tones, from the averaged spectrum: mark_hz and
  // space_hz as set, searched up to range_hz either way.
  OffsetEstimate offset(float mark_hz, float space_hz, float range_hz) const;

  // The band whose average is kept; offsets are searched inside it.
  static constexpr float kLowHz = 500.0f;
  static constexpr float kHighHz = 3500.0f;

 private:
  void frame();
  float average_at(float hz) const;   // linear power, interpolated between bins
  float tone_centre(float near_hz, float span_hz, float floor_power) const;

  int rate_;
  int size_;
  int low_bin_, high_bin_;   // the kept band's bins, [low_bin_, high_bin_)
  std::vector<float> window_;
  std::vector<float> input_;
  size_t fill_ = 0;
  std::vector<float> re_, im_;
  Fft fft_;
  std::vector<float> newest_db_;   // per kept bin
  std::vector<float> average_;     // linear power per kept bin
  mutable std::vector<float> sort_scratch_;
  int64_t frames_ = 0;
};

}  // namespace modem
