// Test signals for the receiver's stages: our modulator's audio for random
// codes, white noise for an SNR in 3000 Hz, clipping clicks, and the
// demodulator run over a whole buffer.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "modem/copy_audio.h"
#include "modem/demodulator.h"
#include "modem/modulator.h"

namespace modem_signals {

// Random codes, our modulator's audio and white noise, as the copy tests
// make them.
using modem_copy::add_noise;
using modem_copy::modulate;
using modem_copy::random_codes;

// A click at sample c: an impulse of this peak through a receiver's
// 300-2700 Hz filter (4 ms long), clipped at full scale.
inline void add_click(std::vector<float>& x, double rate, size_t c, double peak) {
  const int half = static_cast<int>(0.002 * rate);
  for (int k = -half; k <= half; ++k) {
    if (c + k >= x.size() || static_cast<int64_t>(c) + k < 0) continue;
    const double t = k / rate;
    const double band = k == 0 ? 4800.0 : (std::sin(2 * M_PI * 2700 * t) - std::sin(2 * M_PI * 300 * t)) / (M_PI * t);
    const double v = peak * ((c & 1) ? 1 : -1) * band / 4800.0 * (0.5 + 0.5 * std::cos(M_PI * k / (half + 1.0)));
    x[c + k] = static_cast<float>(std::clamp(x[c + k] + v, -1.0, 1.0));
  }
}

// Continuous-phase FSK of the codes (1.5 stop bits, a second of mark
// before and after) through flat Rayleigh fading: a complex gain made of
// `paths` sinusoids whose Doppler shifts are Gaussian with this spread
// (twice their standard deviation), of mean power 1.
inline std::vector<float> faded_fsk(const modem::ModemSettings& s, const std::vector<uint8_t>& codes,
                                    float amplitude, double doppler_spread_hz, unsigned seed, int paths = 16) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> shift(0.0, doppler_spread_hz / 2.0);
  std::uniform_real_distribution<double> phase(0.0, 2.0 * M_PI);
  std::vector<double> hz(static_cast<size_t>(paths)), ph(static_cast<size_t>(paths));
  for (int p = 0; p < paths; ++p) hz[p] = shift(rng), ph[p] = phase(rng);
  std::vector<bool> halves(90, true);  // half bits, true for mark
  for (uint8_t c : codes) {
    halves.insert(halves.end(), 2, false);
    for (int i = 0; i < 5; ++i) halves.insert(halves.end(), 2, ((c >> i) & 1) != 0);
    halves.insert(halves.end(), 3, true);
  }
  halves.insert(halves.end(), 90, true);
  const double rate = s.sample_rate, half_s = 50.0 / s.baud_centi;
  std::vector<float> out(static_cast<size_t>(halves.size() * half_s * rate));
  double theta = 0.0;
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = i / rate;
    const bool mark = halves[std::min(halves.size() - 1, static_cast<size_t>(t / half_s))];
    std::complex<double> g;
    for (int p = 0; p < paths; ++p) g += std::polar(1.0 / std::sqrt(paths), 2.0 * M_PI * hz[p] * t + ph[p]);
    out[i] = static_cast<float>(amplitude * std::real(g * std::polar(1.0, theta)));
    theta = std::fmod(theta + 2.0 * M_PI * (mark ? s.mark_tone_hz() : s.space_tone_hz()) / rate, 2.0 * M_PI);
  }
  return out;
}

inline std::vector<uint8_t> demodulate(const modem::ModemSettings& s, const std::vector<float>& audio,
                                       const modem::DemodulatorOptions& o = {}) {
  modem::Demodulator dem(s, o);
  std::vector<uint8_t> out;
  for (size_t i = 0; i < audio.size(); i += 1000) {
    dem.process(audio.data() + i, std::min<size_t>(1000, audio.size() - i));
    for (modem::DecodedCode d; dem.take(d);) out.push_back(d.code);
  }
  dem.finish();
  for (modem::DecodedCode d; dem.take(d);) out.push_back(d.code);
  return out;
}

}  // namespace modem_signals
