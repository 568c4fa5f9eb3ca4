// The squelch through the demodulator: idle mark, silence and noise print
// nothing, a signal after noise is copied once it opens, digital silence
// closes it.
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

TEST(Demodulator, IdleMarkAndSilenceGiveNothing) {
  ToneSource src;
  EXPECT_TRUE(demodulate(ModemSettings{8000}, src.render(std::vector<bool>(2000, true))).empty());
  EXPECT_TRUE(demodulate(ModemSettings{8000}, std::vector<float>(8000 * 10, 0.0f)).empty());
}

TEST(Demodulator, IdleMarkBetweenCharactersStaysQuietInNoise) {
  // Characters one at a time with two seconds of mark between them, as when
  // an operator types: the idle carrier must not read as characters.
  ToneSource src;
  src.mark_gain = src.space_gain = 0.1;
  const auto sent = random_codes(60, 3);
  std::vector<bool> h(40, true);
  for (uint8_t c : sent) {
    h.insert(h.end(), 2, false);
    for (int i = 0; i < 5; ++i) h.insert(h.end(), 2, ((c >> i) & 1) != 0);
    h.insert(h.end(), 183, true);
  }
  auto audio = src.render(h);
  add_noise(audio, 8000, 0.1, -6.0, 4);
  const auto got = just_codes(demodulate(ModemSettings{8000}, audio));
  EXPECT_LE(kenbey_test::edit_distance(got, sent), 8u) << got.size() << " codes";
}

TEST(Demodulator, SquelchKeepsNoiseFromPrinting) {
  std::vector<float> noise(8000 * 120, 0.0f);
  add_noise(noise, 8000, 0.1, 0.0, 77);
  EXPECT_LE(demodulate(ModemSettings{8000}, noise).size(), 2u);
}

TEST(Demodulator, SignalAfterNoiseIsCopiedOnceTheSquelchOpens) {
  ModemSettings s;
  s.sample_rate = 8000;
  std::vector<float> audio(8000 * 20, 0.0f);
  const auto sent = random_codes(100, 5);
  const auto sig = modulate(s, sent, 0.1f);
  audio.insert(audio.end(), sig.begin(), sig.end());
  add_noise(audio, 8000, 0.1, 0.0, 6);
  const auto got = just_codes(demodulate(s, audio));
  // A few codes may be lost while the squelch opens, none made up in the noise.
  EXPECT_LE(kenbey_test::edit_distance(got, sent), 6u);
}

TEST(Demodulator, TheFirstCharactersOfAWeakCarrierPrintThoughTheSquelchOpensAfterThem) {
  // At -9.5 dB the squelch's averages open a character or two after the
  // carrier came up; those characters, back to back with the ones after,
  // are the carrier's.  Of sixty transmissions after a second or two of
  // noise, the first three letters after the letters shift: some 26 edits
  // (45 when they were dropped for beginning before the squelch opened).
  size_t edits = 0;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    ToneSource src;
    std::vector<uint8_t> sent{modem::kLetters};
    for (uint8_t c : random_codes(15, seed * 3))
      sent.push_back(c == modem::kFigures || c == modem::kLetters || c == 0 ? 0x03 : c);
    auto h = ToneSource::frames(sent);
    h.erase(h.begin(), h.begin() + 30);  // a lead-in of five bits
    const auto tone = src.render(h);
    std::vector<float> audio(8000 + 400 * seed, 0.0f);
    audio.insert(audio.end(), tone.begin(), tone.end());
    audio.resize(audio.size() + 8000, 0.0f);
    add_noise(audio, src.rate, src.mark_gain, -9.5, seed * 7 + 1);
    std::vector<uint8_t> letters;
    for (uint8_t c : just_codes(demodulate(ModemSettings{8000}, audio)))
      if (c != modem::kLetters && letters.size() < 3) letters.push_back(c);
    edits += kenbey_test::edit_distance(letters, std::vector<uint8_t>(sent.begin() + 1, sent.begin() + 4));
  }
  EXPECT_LE(edits, 34u);
}

TEST(Demodulator, DigitalSilenceAfterASignalClosesTheSquelch) {
  // A file or a pipe that goes quiet gives zeros (or a last bit of dither),
  // no noise: the contrast must fall and the squelch close all the same, and
  // a signal after the silence is copied again.
  struct Case {
    const char* silence;
    float dither;   // peak, in 16-bit steps
    float level;    // the signal's amplitude
  } cases[] = {{"zeros", 0.0f, 0.5f},
               {"one step of dither", 1.0f, 0.5f},
               {"one step of dither after a weak signal", 1.0f, 0.01f}};
  ModemSettings s;
  s.sample_rate = 8000;
  for (const Case& c : cases) {
    const auto first = random_codes(30, 41);
    const auto second = random_codes(30, 42);
    std::vector<float> audio = modulate(s, first, c.level);
    const size_t silence_at = audio.size();
    audio.resize(audio.size() + 8000 * 3, 0.0f);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> step(-c.dither / 32768.0f, c.dither / 32768.0f);
    for (size_t i = silence_at; i < audio.size(); ++i) audio[i] = std::round(step(rng) * 32768.0f) / 32768.0f;

    Demodulator dem(s);
    std::vector<DecodedCode> got;
    dem.process(audio.data(), audio.size());
    for (DecodedCode d; dem.take(d);) got.push_back(d);
    const auto quiet = dem.tuning();
    EXPECT_FALSE(quiet.squelch_open) << c.silence;
    EXPECT_LT(quiet.contrast_db, 6.0f) << c.silence << ": Q falls to what noise shows";
    const size_t first_got = got.size();

    const auto again = modulate(s, second, c.level);
    dem.process(again.data(), again.size());
    dem.finish();
    for (DecodedCode d; dem.take(d);) got.push_back(d);
    std::vector<uint8_t> sent = first;
    sent.insert(sent.end(), second.begin(), second.end());
    EXPECT_LE(kenbey_test::edit_distance(just_codes(got), sent), 4u) << c.silence << ": " << first_got << " then " << got.size();
  }
}

}  // namespace
