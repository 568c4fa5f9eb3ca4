// The demodulator's own part between the stages: the tone levels guessed
// from the squelch's averages before a signal has taught them.
#include <gtest/gtest.h>

#include "modem/signals.h"
#include "support/edit_distance.h"

namespace {

using namespace modem_signals;

TEST(LevelGuess, ClicksWhileTheAveragesFillLeaveNoLevelsThatHideTheSignal) {
  // A signal from the first sample, at -5 dB, and clipping clicks in the
  // first tens of milliseconds: the levels' first guess, from averages of a
  // few samples the clicks fill, put the noise above the tones; the squelch
  // then opened on the signal, and no tone ever stood out of that noise, no
  // frame was read, nothing was learnt, and the whole file printed nothing.
  modem::ModemSettings s;
  s.sample_rate = 8000;
  const auto sent = random_codes(120, 81);
  for (const double click_s : {0.002, 0.005, 0.01}) {
    auto audio = modulate(s, sent, 0.05f);
    add_noise(audio, 8000, 0.05, -5.0, 82);
    for (const double at : {click_s, click_s + 0.006, click_s + 0.15})
      add_click(audio, 8000, static_cast<size_t>(at * 8000), 5.0);
    const auto got = demodulate(s, audio);
    EXPECT_LE(kenbey_test::edit_distance(got, sent), 3u) << "click at " << click_s << " s: " << got.size() << " codes";
  }
}

}  // namespace
