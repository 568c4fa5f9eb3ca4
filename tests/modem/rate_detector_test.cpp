// A sender at another bit rate: nothing printed, its rate seen, and
// forgotten again; seen where its crossings add up well, leant to where
// they blur.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "modem/baudot_text.h"
#include "modem/copy_audio.h"
#include "modem/demodulator.h"
#include "modem/frequency_tracker.h"
#include "modem/modulator.h"
#include "modem/rate_detector.h"
#include "support/edit_distance.h"
#include "support/ita2_text.h"

namespace {

using namespace modem_copy;

TEST(Demodulator, ASenderAtAnotherRatePrintsNothingAndIsSeenAtItsRate) {
  // Frames read at 45.45 baud from a sender at 50 or 75 are made of
  // nothing; the tuning says which rate it is.  One at 45.45 is seen so.
  for (double baud : {50.0, 75.0, 45.45}) {
    ToneSource src;
    src.baud = baud;
    src.mark_gain = src.space_gain = 0.1;
    auto audio = src.render(ToneSource::frames(random_codes(150, 23)));
    add_noise(audio, src.rate, 0.1, 10.0, 24);
    Demodulator dem(ModemSettings{8000});
    size_t printed = 0;
    int seen = 0;
    bool other = false;
    for (size_t i = 0; i < audio.size(); i += 1000) {
      dem.process(audio.data() + i, std::min<size_t>(1000, audio.size() - i));
      for (DecodedCode d; dem.take(d);) ++printed;
      if (const auto t = dem.tuning(); t.baud_centi_seen != 0) seen = t.baud_centi_seen, other = t.other_rate;
    }
    dem.finish();
    for (DecodedCode d; dem.take(d);) ++printed;
    EXPECT_EQ(seen, static_cast<int>(std::lround(baud * 100))) << baud << " baud";
    EXPECT_EQ(other, baud != 45.45) << baud << " baud";
    if (baud != 45.45) EXPECT_EQ(printed, 0u) << baud << " baud";
    else EXPECT_EQ(printed, 150u);
  }
}

TEST(Demodulator, SendersOffTheirRateAndFasterOnesAreSeenAtTheirRate) {
  // A sender's clock is seldom exact (minimodem's 75 baud is 74.81): a grid
  // 1 % off slips a whole half bit in a second and a half, and such a
  // sender was seen at no rate and printed as garbage.  A sender at 100
  // baud with whole stop bits changes only on whole bits, all of them on
  // 50 baud's grid of half bits too, and was seen at 50.  One at 110 was
  // seen at none.  A 45.45 sender 2 % fast is seen at 45.45 and prints.
  struct Sender {
    double baud;
    int stop_halves;  // the stop bits, in half bits
    double snr_db;
    int seen;
  };
  for (const Sender& s : {Sender{74.2, 3, 10.0, 7500}, Sender{75.6, 2, 10.0, 7500}, Sender{100.0, 2, 10.0, 10000},
                          Sender{100.0, 4, 10.0, 10000}, Sender{109.6, 4, 10.0, 11000},
                          Sender{45.45 * 1.02, 3, 0.0, 4545}, Sender{45.45 * 0.98, 2, 0.0, 4545}}) {
    ToneSource src;
    src.baud = s.baud;
    src.mark_gain = src.space_gain = 0.1;
    const auto sent = random_codes(150, 31);
    auto audio = src.render(ToneSource::frames(sent, 2, [&](size_t) { return s.stop_halves; }));
    add_noise(audio, src.rate, 0.1, s.snr_db, 32);
    Demodulator dem(ModemSettings{8000});
    std::vector<uint8_t> got;
    int seen = 0;
    for (size_t i = 0; i < audio.size(); i += 1000) {
      dem.process(audio.data() + i, std::min<size_t>(1000, audio.size() - i));
      for (DecodedCode d; dem.take(d);) got.push_back(d.code);
      if (const auto t = dem.tuning(); t.baud_centi_seen != 0) seen = t.baud_centi_seen;
    }
    dem.finish();
    for (DecodedCode d; dem.take(d);) got.push_back(d.code);
    EXPECT_EQ(seen, s.seen) << s.baud << " baud, " << s.stop_halves << " half stop bits";
    if (s.seen != 4545) EXPECT_EQ(got.size(), 0u) << s.baud << " baud, " << s.stop_halves << " half stop bits";
    else EXPECT_LE(kenbey_test::edit_distance(got, sent), 1u) << s.baud << " baud, " << s.stop_halves;
  }
}

TEST(RateDetector, ARateSeenIsForgottenWhenTheCopyGrowsTooWeakToSeeAny) {
  // Seen once (by chance, at the start of a weak sender, or a real other
  // sender), a rate must not stand for good where no rate adds up any more:
  // a receiver set for 45.45 baud would print nothing of a sender it could
  // copy (one with two stop bits at -7 dB was silenced for a whole file).
  constexpr double kDecimated = 1000.0;
  modem::RateDetector rate(kDecimated, modem::RateTuning{});
  std::mt19937 random(3);
  const double bit_s = 1.0 / 56.88;
  bool mark = true;
  double next_change = 0.0;
  for (int k = 0; k < 4000; ++k) {   // 4 s of a clean 56.88-baud sender
    const double t = k / kDecimated;
    if (t >= next_change) {
      mark = random() % 2 == 0;
      next_change += bit_s * (1 + random() % 3);
    }
    rate.push(mark ? 1.0f : 0.0f, mark ? 0.0f : 1.0f, true);
  }
  ASSERT_EQ(rate.baud_centi(), 5688);
  std::exponential_distribution<float> noise(1.0f);
  for (int k = 0; k < 8000; ++k) rate.push(noise(random), noise(random), true);   // 8 s of weak copy
  EXPECT_EQ(rate.baud_centi(), 0);
}

TEST(Demodulator, ASenderWithOneToneFarDownIsNotTakenForAnotherRate) {
  // With the space tone 25 dB below the mark (a deep fade of one tone) the
  // envelopes cross late where the mark goes and early where it comes back:
  // taken together the crossings fit no rate's grid, or another's.  Never
  // seen at another rate, it copies.
  ToneSource src;
  src.mark_gain = 0.1;
  src.space_gain = 0.1 * std::pow(10.0, -25.0 / 20.0);
  const auto sent = random_codes(150, 25);
  auto audio = src.render(ToneSource::frames(sent));
  add_noise(audio, src.rate, 0.1, 20.0, 26);
  Demodulator dem(ModemSettings{8000});
  std::vector<uint8_t> got;
  bool other = false;
  for (size_t i = 0; i < audio.size(); i += 1000) {
    dem.process(audio.data() + i, std::min<size_t>(1000, audio.size() - i));
    for (DecodedCode d; dem.take(d);) got.push_back(d.code);
    const auto t = dem.tuning();
    other = other || (t.baud_centi_seen != 0 && t.baud_centi_seen != 4545);
  }
  dem.finish();
  for (DecodedCode d; dem.take(d);) got.push_back(d.code);
  EXPECT_FALSE(other);
  EXPECT_LE(kenbey_test::edit_distance(got, sent), 3u) << got.size() << " codes";
}

}  // namespace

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
