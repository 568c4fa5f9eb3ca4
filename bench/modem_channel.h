// RTTY audio through a model of an HF channel, for the modem benchmark: the
// sender's continuous-phase FSK, a Watterson two-path Rayleigh channel
// (two equal independent paths, Gaussian Doppler spectrum, a delay between
// them), one tone in slow deep fading, a mistuned and drifting sender, a
// steady carrier beside the signal, clicks, white Gaussian noise; and a
// reference receiver that knows the sender's timing and tones exactly.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace bench {

struct Channel {
  double snr_db = 0;           // mean signal power / (noise density x 3000 Hz)
  bool noise = true;           // false: no noise at all (digital silence around the signal)
  double noise_dbfs = NAN;     // noise at this RMS level instead of an SNR
  double spread_hz = 0;        // Watterson: Doppler spread (twice the spectrum's standard deviation); 0 none
  double delay_ms = 0;         //   and the second path's delay
  bool fade_space = false;     // the space tone fades: 0 to -30 dB and back every 4 s
  double mark_down_db = 0;     // the mark tone this much down for the first 4 s of every 8; 0 never
  double offset_hz = 0;        // the sender's tones off the nominal ones
  double drift_hz_per_s = 0;   //   drifting up and down by drift_span_hz around that
  double drift_span_hz = 15;
  double interferer_db = NAN;  // a steady carrier this much above the signal's power
  double interferer_hz = 0;    //   at this frequency
  double click_peak = 0;       // clicks with peaks this many times the signal's amplitude; 0 none
                               //   (an impulse through a receiver's 300 to 2700 Hz filter)
  double click_rate = 10;      //   on average this many a second, at random
};

struct Transmission {
  std::vector<uint8_t> codes;
  double baud = 45.45;
  double mark_hz = 2125, space_hz = 2295;
  double amplitude = 0.05;  // of each tone, before fading
  double lead_s = 0.5;      // mark before the first code
  double tail_s = 0.5;      // and after the last
  double clip_s = 0;        // the start of the transmission cut off (a late PTT)
  double before_s = 0;      // no carrier before the transmission
  double after_s = 0;       // and after it
  bool two_oscillators = false;  // keyed from two free-running oscillators: the phase jumps at every shift
  bool phase_jumps = false;      // the phase jumps anywhere at every shift
  double stop_bits = 1.5;        // the stop bits' length
  double pause_bits = 0;         // up to this much more mark after them, at random (a typist's pauses)
};

struct Audio {
  std::vector<int16_t> samples;
  int rate = 8000;
  std::vector<double> code_start;  // sample of each code's start bit (negative: cut off)
  std::vector<double> offset;      // the sender's offset at each sample, Hz (for the reference)
};

namespace detail {

// Complex Gaussian process with a Gaussian Doppler spectrum of the given
// spread, mean power `power`, sampled at `rate` for n samples.
inline std::vector<std::complex<double>> doppler_process(double spread_hz, double power, double rate, size_t n,
                                                         std::mt19937_64& rng) {
  const double sigma_f = spread_hz / 2.0;
  // |H(f)|^2 = exp(-f^2 / (2 sigma_f^2)): a Gaussian impulse response with
  // sigma_t = 1 / (2 pi sqrt(2) sigma_f).
  const double sigma_t = 1.0 / (2.0 * M_PI * std::sqrt(2.0) * sigma_f);
  const int half = static_cast<int>(std::ceil(4.0 * sigma_t * rate));
  std::vector<double> h(2 * half + 1);
  double energy = 0;
  for (int i = -half; i <= half; ++i) {
    const double t = i / rate;
    h[i + half] = std::exp(-t * t / (2.0 * sigma_t * sigma_t));
    energy += h[i + half] * h[i + half];
  }
  for (auto& v : h) v /= std::sqrt(energy);
  std::normal_distribution<double> g(0.0, std::sqrt(power / 2.0));
  std::vector<std::complex<double>> w(n + h.size());
  for (auto& v : w) v = {g(rng), g(rng)};
  std::vector<std::complex<double>> out(n);
  for (size_t i = 0; i < n; ++i) {
    std::complex<double> acc;
    for (size_t j = 0; j < h.size(); ++j) acc += h[j] * w[i + j];
    out[i] = acc;
  }
  return out;
}

}  // namespace detail

inline Audio render(const Transmission& tx, const Channel& ch, int rate, unsigned seed) {
  // One entry per hundredth of a bit: 1 mark, 0 space.
  constexpr int kPerBit = 100;
  std::vector<uint8_t> pieces;
  auto put = [&](int v, int n) { pieces.insert(pieces.end(), n, static_cast<uint8_t>(v)); };
  const double piece_s = 1.0 / (kPerBit * tx.baud);
  const int lead = static_cast<int>(std::lround(tx.lead_s / piece_s));
  put(1, lead);
  std::vector<double> starts;
  std::mt19937_64 pauses(seed ^ 0x5eedull);
  std::uniform_int_distribution<int> pause(0, static_cast<int>(std::lround(tx.pause_bits * kPerBit)));
  const int stop = static_cast<int>(std::lround(tx.stop_bits * kPerBit));
  for (uint8_t c : tx.codes) {
    starts.push_back(static_cast<double>(pieces.size()));
    put(0, kPerBit);
    for (int i = 0; i < 5; ++i) put((c >> i) & 1, kPerBit);
    put(1, stop + (tx.pause_bits > 0 ? pause(pauses) : 0));
  }
  put(1, static_cast<int>(std::lround(tx.tail_s / piece_s)));
  const double on_s = pieces.size() * piece_s - tx.clip_s;
  const size_t n = static_cast<size_t>((tx.before_s + on_s + tx.after_s) * rate);

  Audio a;
  a.rate = rate;
  for (double h : starts) a.code_start.push_back((tx.before_s + h * piece_s - tx.clip_s) * rate);
  a.samples.resize(n);
  a.offset.resize(n);

  std::mt19937_64 rng(seed);
  const double signal_power = tx.amplitude * tx.amplitude / 2.0;
  double sigma = 0;
  if (ch.noise) {
    sigma = std::isnan(ch.noise_dbfs) ? std::sqrt(signal_power / std::pow(10.0, ch.snr_db / 10.0) * rate / 6000.0)
                                      : std::pow(10.0, ch.noise_dbfs / 20.0);
  }
  std::normal_distribution<double> gauss(0.0, 1.0);

  // Path gains at 100 Hz, interpolated.
  constexpr double kGainRate = 100.0;
  std::vector<std::complex<double>> g1, g2;
  const size_t gains = static_cast<size_t>(on_s * kGainRate) + 3;
  if (ch.spread_hz > 0) {
    g1 = detail::doppler_process(ch.spread_hz, 0.5, kGainRate, gains, rng);
    g2 = detail::doppler_process(ch.spread_hz, 0.5, kGainRate, gains, rng);
  }
  const size_t delay = static_cast<size_t>(std::lround(ch.delay_ms * 1e-3 * rate));
  std::vector<std::complex<double>> line(delay + 1);

  // Click times, Poisson.
  std::vector<double> clicks;
  if (ch.click_peak > 0) {
    std::exponential_distribution<double> gap(ch.click_rate);
    for (double t = gap(rng); t < n / static_cast<double>(rate); t += gap(rng)) clicks.push_back(t * rate);
  }
  std::bernoulli_distribution sign(0.5);
  std::vector<int> click_sign(clicks.size());
  for (auto& s : click_sign) s = sign(rng) ? 1 : -1;
  size_t next_click = 0;
  // The click: the impulse response of an ideal 300-2700 Hz band-pass,
  // Hann-windowed over 4 ms, peak 1.
  const int click_half = static_cast<int>(2e-3 * rate);
  std::vector<double> click(2 * click_half + 1);
  for (int k = -click_half; k <= click_half; ++k) {
    const double t = static_cast<double>(k) / rate;
    const double band = k == 0 ? 2.0 * (2700.0 - 300.0)
                               : (std::sin(2.0 * M_PI * 2700.0 * t) - std::sin(2.0 * M_PI * 300.0 * t)) / (M_PI * t);
    const double hann = 0.5 + 0.5 * std::cos(M_PI * k / (click_half + 1));
    click[k + click_half] = band * hann / (2.0 * (2700.0 - 300.0));
  }
  const double interferer = std::isnan(ch.interferer_db) ? 0.0 : tx.amplitude * std::pow(10.0, ch.interferer_db / 20.0);

  double phase = 0, interferer_phase = 0;
  double mark_phase = 0, space_phase = 1.0;  // the two oscillators'
  std::uniform_real_distribution<double> anywhere(0.0, 2.0 * M_PI);
  size_t last_piece = 0;
  const double begin = tx.before_s * rate, end = begin + on_s * rate;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    double offset = ch.offset_hz;
    if (ch.drift_hz_per_s > 0) {
      // A triangle: up and down across the span at the drift rate.
      const double period = 2.0 * ch.drift_span_hz / ch.drift_hz_per_s;
      const double u = std::fmod(t, period) / period;
      offset += ch.drift_span_hz * (u < 0.5 ? 4.0 * u - 1.0 : 3.0 - 4.0 * u) / 2.0;
    }
    a.offset[i] = offset;
    std::complex<double> s;
    if (i >= begin && i < end) {
      const double tt = t - tx.before_s + tx.clip_s;
      const size_t h = std::min(pieces.size() - 1, static_cast<size_t>(tt / piece_s));
      const bool mark = pieces[h] != 0;
      double gain = 1.0;
      if (!mark && ch.fade_space) gain = std::pow(10.0, -(15.0 - 15.0 * std::cos(2.0 * M_PI * tt / 4.0)) / 20.0);
      if (mark && ch.mark_down_db > 0 && std::fmod(tt, 8.0) < 4.0) gain = std::pow(10.0, -ch.mark_down_db / 20.0);
      if (tx.two_oscillators) {
        s = std::polar(tx.amplitude * gain, mark ? mark_phase : space_phase);
        mark_phase = std::fmod(mark_phase + 2.0 * M_PI * (tx.mark_hz + offset) / rate, 2.0 * M_PI);
        space_phase = std::fmod(space_phase + 2.0 * M_PI * (tx.space_hz + offset) / rate, 2.0 * M_PI);
      } else {
        if (tx.phase_jumps && h != last_piece && pieces[h] != pieces[last_piece]) phase = anywhere(rng);
        last_piece = h;
        s = std::polar(tx.amplitude * gain, phase);
        phase += 2.0 * M_PI * ((mark ? tx.mark_hz : tx.space_hz) + offset) / rate;
        if (phase > 2.0 * M_PI) phase -= 2.0 * M_PI;
      }
    }
    double v;
    if (ch.spread_hz > 0) {
      for (size_t d = delay; d > 0; --d) line[d] = line[d - 1];
      line[0] = s;
      const double x = std::max(0.0, (t - tx.before_s)) * kGainRate;
      const size_t k = std::min(gains - 2, static_cast<size_t>(x));
      const double f = std::min(1.0, x - static_cast<double>(k));
      const auto a1 = g1[k] + (g1[k + 1] - g1[k]) * f;
      const auto a2 = g2[k] + (g2[k + 1] - g2[k]) * f;
      v = (a1 * line[0] + a2 * line[delay]).real();
    } else {
      v = s.real();
    }
    if (interferer > 0) {
      v += interferer * std::sin(interferer_phase);
      interferer_phase = std::fmod(interferer_phase + 2.0 * M_PI * ch.interferer_hz / rate, 2.0 * M_PI);
    }
    if (sigma > 0) v += sigma * gauss(rng);
    while (next_click < clicks.size() && clicks[next_click] + click_half < i) ++next_click;
    for (size_t c = next_click; c < clicks.size() && clicks[c] - click_half <= i; ++c) {
      const long k = std::lround(static_cast<double>(i) - clicks[c]);
      if (k >= -click_half && k <= click_half) v += click_sign[c] * ch.click_peak * tx.amplitude * click[k + click_half];
    }
    a.samples[i] = static_cast<int16_t>(std::clamp(std::lround(v * 32767.0), -32768L, 32767L));
  }
  return a;
}

// The reference receiver: each data bit decided by which tone has more
// energy over exactly that bit (non-coherent, per bit), with the sender's
// timing and tones known.  What per-bit detection can do at best on the
// same audio, short of diversity and coherent detection.
inline std::vector<uint8_t> reference_receiver(const Audio& a, const Transmission& tx) {
  std::vector<uint8_t> codes;
  const double bit = a.rate / tx.baud;
  for (double start : a.code_start) {
    if (start < 0) continue;
    uint8_t code = 0;
    for (int b = 0; b < 5; ++b) {
      const size_t from = static_cast<size_t>(std::lround(start + (1 + b) * bit));
      const size_t to = std::min(a.samples.size(), static_cast<size_t>(std::lround(start + (2 + b) * bit)));
      if (from >= to) break;
      const double off = a.offset[(from + to) / 2];
      std::complex<double> cm, cs;
      const double wm = 2.0 * M_PI * (tx.mark_hz + off) / a.rate, ws = 2.0 * M_PI * (tx.space_hz + off) / a.rate;
      for (size_t i = from; i < to; ++i) {
        const double x = a.samples[i];
        cm += x * std::polar(1.0, -wm * static_cast<double>(i));
        cs += x * std::polar(1.0, -ws * static_cast<double>(i));
      }
      if (std::norm(cm) > std::norm(cs)) code |= static_cast<uint8_t>(1u << b);
    }
    codes.push_back(code);
  }
  return codes;
}

}  // namespace bench
