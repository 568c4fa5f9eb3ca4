// A sender at another bit rate: seen where its crossings add up well,
// leant to where they blur.
#include "modem/rate_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "modem/demodulator.h"
#include "modem/modulator.h"

namespace {

using modem::Demodulator;
using modem::ModemSettings;

struct Copy {
  size_t printed = 0;
  int rate_seen = 0;
};

// Random codes from a sender at baud_centi, white noise at snr_db in 3 kHz,
// decoded at 45.45 baud.
Copy decode_at_45(int baud_centi, double snr_db, unsigned seed) {
  ModemSettings tx{8000};
  tx.baud_centi = baud_centi;
  modem::Modulator mod(tx, 0.5f);
  std::mt19937 rng(seed);
  std::vector<float> audio(8000, 0.0f);
  std::vector<float> piece(800);
  for (int k = 0; k < 600; ++k) {
    mod.send(static_cast<uint8_t>(rng() % 32));
    while (mod.busy()) {
      mod.generate(piece.data(), piece.size());
      audio.insert(audio.end(), piece.begin(), piece.end());
    }
  }
  const double sigma = std::sqrt(0.5 * 0.5 / 2.0 / std::pow(10.0, snr_db / 10.0) * 8000.0 / 6000.0);
  std::normal_distribution<double> g(0.0, sigma);
  for (auto& v : audio) v += static_cast<float>(g(rng));
  Demodulator dem(ModemSettings{8000});
  Copy c;
  for (size_t i = 0; i < audio.size(); i += 1000) {
    dem.process(audio.data() + i, std::min<size_t>(1000, audio.size() - i));
    for (modem::DecodedCode d; dem.take(d);) ++c.printed;
  }
  c.rate_seen = dem.tuning().baud_centi_seen;
  return c;
}

TEST(RateDetector, A75BaudSenderInNoiseIsLeantToAndMostlyHeldBackAt45) {
  // Its bits are shorter than the 45.45-baud tone filters: at 0 dB its
  // crossings blur below what seeing a rate asks (the receiver printed
  // half its character count as garbage), but over a longer memory they
  // stand out of every other rate's.  A 45.45-baud sender at the weakest
  // copy leans to no other rate and still prints.  (Of the fast sender a
  // seventh still prints: its first seconds, before the longer memory has
  // filled, and where its crossings lean less clearly; it was more than a
  // quarter.)
  const Copy fast = decode_at_45(7500, 0.0, 3);
  EXPECT_LT(fast.printed, 110u) << "of 600 at 75 baud";
  EXPECT_EQ(fast.rate_seen, 7500);
  const Copy own = decode_at_45(4545, -8.0, 4);
  EXPECT_GT(own.printed, 550u) << "of 600 at 45.45 baud";
  EXPECT_NE(own.rate_seen, 7500);
}

}  // namespace
