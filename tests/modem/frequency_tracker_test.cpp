// The AFC's range: a signal tuned off by as much as afc_range_hz is followed
// and copied, at its edge too (where a peak at the end of the search was
// once taken for none, and the range was about 52 Hz in truth).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "modem/demodulator.h"
#include "modem/frequency_tracker.h"
#include "modem/modulator.h"
#include "support/edit_distance.h"

namespace {

using modem::DecodedCode;
using modem::ModemSettings;

constexpr int kRate = 8000;

std::vector<float> sent_audio(const ModemSettings& s, const std::vector<uint8_t>& codes) {
  modem::Modulator mod(s, 0.1f);
  std::vector<float> out, block(kRate / 10);
  auto run = [&] {
    mod.generate(block.data(), block.size());
    out.insert(out.end(), block.begin(), block.end());
  };
  for (int i = 0; i < 5; ++i) run();
  for (size_t next = 0; next < codes.size() || mod.busy();) {
    while (next < codes.size() && mod.send(codes[next])) ++next;
    run();
  }
  for (int i = 0; i < 5; ++i) run();
  return out;
}

struct Copy {
  std::vector<uint8_t> codes;
  float afc_offset_hz = 0.0f;
};

Copy receive(const std::vector<float>& audio, const modem::DemodulatorOptions& options) {
  ModemSettings nominal;
  nominal.sample_rate = kRate;
  modem::Demodulator dem(nominal, options);
  Copy copy;
  for (size_t i = 0; i < audio.size(); i += 1000) {
    dem.process(audio.data() + i, std::min<size_t>(1000, audio.size() - i));
    for (DecodedCode d; dem.take(d);) copy.codes.push_back(d.code);
    // Read while the signal lasts: it drifts home in the tail's silence.
    if (i + 1000 < audio.size() - kRate / 2) copy.afc_offset_hz = dem.tuning().offset_hz;
  }
  return copy;
}

TEST(AfcRange, ASignalOffByUpToTheRangeIsFollowedAndCopied) {
  std::mt19937 rng(4);
  std::vector<uint8_t> sent(200);
  for (auto& c : sent) c = static_cast<uint8_t>(rng() % 32);
  const modem::DemodulatorOptions options;
  const int range = options.afc_range_hz;
  for (int offset : {range - 15, range - 5, range, -range}) {
    for (double snr_db : {99.0, 0.0}) {
      SCOPED_TRACE(std::to_string(offset) + " Hz, " + std::to_string(snr_db) + " dB");
      ModemSettings sender;
      sender.sample_rate = kRate;
      sender.mark_hz += offset;
      std::vector<float> audio = sent_audio(sender, sent);
      // Gaussian noise in 3000 Hz against the tones' amplitude of 0.1.
      const double sigma = std::sqrt(0.01 / 2.0 / std::pow(10.0, snr_db / 10.0) * kRate / 6000.0);
      std::mt19937_64 noise_rng(9);
      std::normal_distribution<double> noise(0.0, sigma);
      for (float& v : audio) v += static_cast<float>(noise(noise_rng));
      const Copy copy = receive(audio, options);
      // A few codes may go while the AFC pulls in (at the far edge, about the
      // first second).
      EXPECT_LE(kenbey_test::edit_distance(copy.codes, sent), 8u) << copy.codes.size() << " codes";
      EXPECT_NEAR(copy.afc_offset_hz, offset, 4.0);
    }
  }
}

TEST(FrequencyTracker, ACarrierComingUpAtTheEndOfABlockMovesNothing) {
  // After digital silence, a carrier that starts in the last samples of a
  // spectrum block shows there only as a thin spread over the band: the
  // tracking must wait for the block that sees its tones, not jump.
  const ModemSettings s{8000};
  const double rate = 1000.0, mark_hz = -s.shift_hz / 2.0;
  for (int tail : {4, 8, 16, 24, 32}) {
    modem::FrequencyTracker afc(s, rate, 60, modem::AfcTuning{});
    std::vector<std::complex<float>> z(256 * 3, 0.0f);
    for (int i = 0; i < tail; ++i) {
      const size_t k = z.size() - tail + i;
      z[k] = std::polar(0.25f, static_cast<float>(2.0 * M_PI * mark_hz * k / rate));
    }
    for (auto v : z) afc.push(v);
    EXPECT_EQ(afc.offset_hz(), 0.0) << tail << " samples";
  }
}

}  // namespace
