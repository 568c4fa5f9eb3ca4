// Audio for the receiver's tests end to end, modulator to demodulator:
// random codes, our modulator's audio, an independent FSK source with a gain
// per tone and any bit pattern, white noise for an SNR in 3000 Hz, and the
// demodulator run over a whole buffer.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "modem/demodulator.h"
#include "modem/modulator.h"
#include "support/ita2_text.h"

namespace modem_copy {

using kenbey_test::codes_of;
using modem::DecodedCode;
using modem::Demodulator;
using modem::DemodulatorOptions;
using modem::Modulator;
using modem::ModemSettings;

inline std::vector<uint8_t> random_codes(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> code(0, 31);
  std::vector<uint8_t> v(n);
  for (auto& c : v) c = static_cast<uint8_t>(code(rng));
  return v;
}

// Audio from our modulator: lead-in of mark, the codes back to back, a tail.
inline std::vector<float> modulate(const ModemSettings& s, const std::vector<uint8_t>& codes,
                                   float amplitude = 0.5f) {
  Modulator mod(s, amplitude);
  std::vector<float> out;
  std::vector<float> block(s.sample_rate / 10);
  auto run = [&] {
    mod.generate(block.data(), block.size());
    out.insert(out.end(), block.begin(), block.end());
  };
  for (int i = 0; i < 5; ++i) run();
  size_t next = 0;
  while (next < codes.size() || mod.busy()) {
    while (next < codes.size() && mod.send(codes[next])) ++next;
    run();
  }
  for (int i = 0; i < 5; ++i) run();
  return out;
}

// An independent continuous-phase FSK source with a gain per tone and any bit
// pattern: one entry per half bit, true for mark.
struct ToneSource {
  double rate = 8000, baud = 45.45, mark_hz = 2125, space_hz = 2295;
  double mark_gain = 0.5, space_gain = 0.5;
  int per_bit = 2;  // entries of the pattern a bit
  // How the phase goes on at a shift: continuously, as from two free-running
  // oscillators keyed in turn, or anywhere (a random jump).
  enum class Phase { continuous, two_oscillators, jumps } phase_rule = Phase::continuous;
  std::vector<float> render(const std::vector<bool>& halves) const {
    const double half_s = 1.0 / (per_bit * baud);
    const size_t n = static_cast<size_t>(halves.size() * half_s * rate);
    std::vector<float> out(n);
    double phase = 0.0, mark_phase = 0.0, space_phase = 2.0;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> anywhere(0.0, 2.0 * M_PI);
    for (size_t i = 0; i < n; ++i) {
      const size_t h = std::min(halves.size() - 1, static_cast<size_t>(i / rate / half_s));
      if (phase_rule == Phase::jumps && h > 0 && halves[h] != halves[h - 1] &&
          static_cast<size_t>((i - 1) / rate / half_s) != h)
        phase = anywhere(rng);
      const double p = phase_rule == Phase::two_oscillators ? (halves[h] ? mark_phase : space_phase) : phase;
      out[i] = static_cast<float>((halves[h] ? mark_gain : space_gain) * std::sin(p));
      phase = std::fmod(phase + 2.0 * M_PI * (halves[h] ? mark_hz : space_hz) / rate, 2.0 * M_PI);
      mark_phase = std::fmod(mark_phase + 2.0 * M_PI * mark_hz / rate, 2.0 * M_PI);
      space_phase = std::fmod(space_phase + 2.0 * M_PI * space_hz / rate, 2.0 * M_PI);
    }
    return out;
  }
  // Frames with 1.5 stop bits, back to back.  A code whose index is in
  // bad_stops gets its stop bits as space, then mark for three bits.
  static std::vector<bool> frames(const std::vector<uint8_t>& codes, std::vector<size_t> bad_stops = {}) {
    std::vector<bool> h(40, true);
    for (size_t k = 0; k < codes.size(); ++k) {
      const bool bad = std::find(bad_stops.begin(), bad_stops.end(), k) != bad_stops.end();
      h.insert(h.end(), 2, false);
      for (int i = 0; i < 5; ++i) h.insert(h.end(), 2, ((codes[k] >> i) & 1) != 0);
      h.insert(h.end(), 3, !bad);
      if (bad) h.insert(h.end(), 6, true);
    }
    h.insert(h.end(), 40, true);
    return h;
  }
  // Frames at per_bit entries a bit, each code's stop bits and the mark
  // after them (before the next start bit) lasting stop(k) entries.
  static std::vector<bool> frames(const std::vector<uint8_t>& codes, int per_bit,
                                  const std::function<int(size_t)>& stop) {
    std::vector<bool> h(20 * per_bit, true);
    for (size_t k = 0; k < codes.size(); ++k) {
      h.insert(h.end(), per_bit, false);
      for (int i = 0; i < 5; ++i) h.insert(h.end(), per_bit, ((codes[k] >> i) & 1) != 0);
      h.insert(h.end(), stop(k), true);
    }
    h.insert(h.end(), 20 * per_bit, true);
    return h;
  }
};

// White Gaussian noise for a signal-to-noise ratio in 3000 Hz, given the
// signal's amplitude.
inline void add_noise(std::vector<float>& x, double rate, double amplitude, double snr_db,
                      unsigned seed) {
  const double sigma = std::sqrt(amplitude * amplitude / 2.0 / std::pow(10.0, snr_db / 10.0) * rate / 6000.0);
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> g(0.0, sigma);
  for (auto& v : x) v += static_cast<float>(g(rng));
}

inline std::vector<DecodedCode> demodulate(const ModemSettings& s, const std::vector<float>& audio,
                                           const DemodulatorOptions& o = {}) {
  Demodulator dem(s, o);
  std::vector<DecodedCode> out;
  for (size_t i = 0; i < audio.size(); i += 1000) {
    dem.process(audio.data() + i, std::min<size_t>(1000, audio.size() - i));
    for (DecodedCode d; dem.take(d);) out.push_back(d);
  }
  dem.finish();
  for (DecodedCode d; dem.take(d);) out.push_back(d);
  return out;
}

inline std::vector<uint8_t> just_codes(const std::vector<DecodedCode>& d) {
  std::vector<uint8_t> v;
  for (const auto& c : d) v.push_back(c.code);
  return v;
}

}  // namespace modem_copy
