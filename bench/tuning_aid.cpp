// The tuning aid's cost: the spectrum over a minute of received audio at
// each sample rate, and one offset estimate, in CPU time.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "modem/spectrum.h"

// Each rate gets its own minute-long buffer, filled before the clock starts, so making the tone is
// not timed.
int main() {
  for (int rate : {8000, 11025, 22050, 44100, 48000}) {
    std::vector<float> audio(static_cast<size_t>(rate) * 60);
    // The 2150 Hz tone lies 25 Hz above the 2125 Hz handed to offset below.
    for (size_t i = 0; i < audio.size(); ++i)
      audio[i] = 0.3f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 2150.0 * i / rate));
    modem::Spectrum spectrum(rate);
    const auto start = std::chrono::steady_clock::now();
    // The last piece may be short: at 8000 Hz, 480000 samples make 117 full pieces and one of 768.
    for (size_t at = 0; at < audio.size(); at += 4096)
      spectrum.process(audio.data() + at, std::min<size_t>(4096, audio.size() - at));
    const auto mid = std::chrono::steady_clock::now();
    modem::OffsetEstimate e{};
    constexpr int kEstimates = 1000;
    for (int i = 0; i < kEstimates; ++i) e = spectrum.offset(2125, 2295, 200);
    const auto end = std::chrono::steady_clock::now();
    const double process_ms = std::chrono::duration<double, std::milli>(mid - start).count();
    const double estimate_us =
        std::chrono::duration<double, std::micro>(end - mid).count() / kEstimates;
    // A minute is 60000 ms, so ms / 600 is a percentage: 60 ms of work prints 0.1 %.
    std::printf("%6d Hz: FFT %5d, %4lld frames; spectrum %.1f ms per minute of audio "
                "(%.3f %% of real time); offset estimate %.1f us (%+.1f Hz)\n",
                rate, spectrum.fft_size(), static_cast<long long>(spectrum.frames()), process_ms,
                process_ms / 600.0, estimate_us, e.offset_hz);
  }
}
