// The skimmer on bands made here: several senders at once, at every shift
// and at the edges of the band, in noise and in noise alone; and the call
// signs and spots read out of their text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "modem/modulator.h"
#include "modem/skimmer.h"
#include "modem/spots.h"
#include "support/ita2_text.h"

namespace {

using modem::CallFinder;
using modem::Skimmer;
using modem::SkimmerOptions;
using modem::Spot;

struct Sender {
  int mark_hz;
  int shift_hz;
  std::string text;
  double start_s = 0.5;
  float amplitude = 0.1f;
};

// The senders added up over `seconds` of audio, with white noise of the given RMS.
std::vector<float> band(int rate, const std::vector<Sender>& senders, double seconds, float noise_rms,
                        unsigned seed = 1) {
  std::vector<float> out(static_cast<size_t>(seconds * rate), 0.0f);
  for (const Sender& s : senders) {
    modem::ModemSettings ms;
    ms.sample_rate = rate;
    ms.mark_hz = s.mark_hz;
    ms.shift_hz = s.shift_hz;
    modem::Modulator mod(ms, s.amplitude);
    const std::vector<uint8_t> codes = kenbey_test::codes_of(s.text);
    size_t next = 0;
    std::vector<float> block(rate / 10);
    for (size_t at = static_cast<size_t>(s.start_s * rate); at < out.size(); at += block.size()) {
      if (at > static_cast<size_t>((s.start_s + 0.5) * rate))
        while (next < codes.size() && mod.send(codes[next])) ++next;
      if (next == codes.size() && !mod.busy()) break;
      mod.generate(block.data(), block.size());
      for (size_t i = 0; i < block.size() && at + i < out.size(); ++i) out[at + i] += block[i];
    }
  }
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0.0f, noise_rms);
  for (float& v : out) v += g(rng);
  return out;
}

struct Heard {
  float mark_hz = 0;
  int shift_hz = 0;
  int64_t found = 0, first_text = -1;
  std::string text;
};

struct Result {
  std::map<int64_t, Heard> signals;  // by id
  std::vector<Spot> spots;
  int64_t found = 0;
};

Result skim(int rate, const std::vector<float>& audio, SkimmerOptions o = {}) {
  Skimmer sk(rate, o);
  Result r;
  auto collect = [&] {
    for (const auto& s : sk.signals())
      if (s.number != 0) r.signals[s.id] = {s.mark_hz, s.shift_hz, s.found_sample, s.first_text_sample,
                                            r.signals[s.id].text};
    for (modem::SkimText t; sk.take_text(t);) r.signals[t.id].text += t.c;
    for (Spot s; sk.take_spot(s);) r.spots.push_back(s);
  };
  for (size_t i = 0; i < audio.size(); i += 1000) {
    sk.process(audio.data() + i, std::min<size_t>(1000, audio.size() - i));
    collect();
  }
  sk.finish();
  collect();
  r.found = sk.signals_found();
  return r;
}

const Heard* near(const Result& r, float mark_hz, float within = 20.0f) {
  for (const auto& [id, h] : r.signals)
    if (std::fabs(h.mark_hz - mark_hz) < within) return &h;
  return nullptr;
}

TEST(Skimmer, EverySignalOfABandIsFoundAndCopied) {
  // Every shift, at 8000 Hz and at 48000 Hz, where 20 kHz of band is searched.
  struct Case {
    int rate;
    std::vector<Sender> senders;
  };
  const std::string cq1 = "CQ CQ DE QA2BBB QA2BBB K\r";
  const std::string cq2 = "CQ TEST QB3CCC QB3CCC\r";
  const std::string ryry = "RYRYRYRY THE QUICK BROWN FOX\r";
  const std::vector<Case> cases = {
      // (senders not in step with each other: two sending the same text from the
      // same moment key a third pair of tones between them)
      {8000, {{700, 170, cq1}, {1100, 200, cq2, 0.8}, {1500, 425, ryry, 1.3}, {2100, 850, "SEND " + ryry + ryry}}},
      {48000, {{1200, 170, cq1}, {9000, 170, cq2, 1.0}, {19500, 425, ryry}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    double longest = 0;
    for (const Sender& s : c.senders) longest = std::max(longest, s.start_s + 1.5 + s.text.size() * 0.17);
    const Result r = skim(c.rate, band(c.rate, c.senders, longest + 2.0, 0.02f));
    for (const Sender& s : c.senders) {
      SCOPED_TRACE(s.mark_hz);
      const Heard* h = near(r, static_cast<float>(s.mark_hz));
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(h->shift_hz, s.shift_hz);
      // Started on the history, so the text comes whole from its first letter.
      EXPECT_EQ(h->text, s.text);
      EXPECT_LT((h->first_text - s.start_s * c.rate) / c.rate, 3.0);
    }
    EXPECT_EQ(r.found, static_cast<int64_t>(c.senders.size()));
  }
}

TEST(Skimmer, NoiseAloneFindsNothing) {
  for (int rate : {8000, 48000}) {
    const Result r = skim(rate, band(rate, {}, 60.0, 0.1f, 7));
    EXPECT_EQ(r.found, 0) << rate;
  }
}

TEST(Skimmer, ZeroChannelsIsOff) {
  SkimmerOptions o;
  o.channels = 0;
  const Result r = skim(8000, band(8000, {{1000, 170, "CQ DE QA2BBB QA2BBB K\r"}}, 8.0, 0.01f), o);
  EXPECT_EQ(r.found, 0);
  EXPECT_TRUE(r.signals.empty());
}

TEST(Skimmer, NoMoreChannelsThanSetAndAFreedOneIsTakenAgain) {
  SkimmerOptions o;
  o.channels = 2;
  std::vector<Sender> s = {{600, 170, "RYRYRYRYRY\r"}, {1000, 170, "RYRYRYRYRY\r"}, {1400, 170, "RYRYRYRYRY\r"}};
  const Result r = skim(8000, band(8000, s, 8.0, 0.01f), o);
  EXPECT_EQ(r.found, 2);
  // Once the first two have been gone long enough, the third is followed.
  s[2].start_s = 4.0 + Skimmer::kDropSeconds;
  s[2].text = "RYRYRYRYRYRYRYRYRYRYRYRY\r";
  const Result later = skim(8000, band(8000, s, 12.0 + Skimmer::kDropSeconds, 0.01f), o);
  EXPECT_EQ(later.found, 3);
  EXPECT_NE(near(later, 1400), nullptr);
}

TEST(Skimmer, ACqIsSpottedOnceAndOnTheAudiosClock) {
  const std::string cq = "CQ CQ DE QA2BBB QA2BBB K\r";
  std::string text;
  for (int i = 0; i < 4; ++i) text += cq + "RYRYRYRYRYRYRYRYRYRY\r";
  SkimmerOptions o;
  // Lower sideband, the dial 14085.125 kHz: a mark tone 500 Hz under the
  // main one (2125 Hz) is 500 Hz over it on the air.
  o.dial_hz = 14085125.0;
  o.main_mark_hz = 2125;
  const Result r = skim(8000, band(8000, {{1625, 170, text}}, 35.0, 0.02f), o);
  ASSERT_EQ(r.spots.size(), 1u);  // four CQs within ten minutes: one spot
  EXPECT_STREQ(r.spots[0].call, "QA2BBB");
  EXPECT_NEAR(r.spots[0].frequency_khz, 14083.5, 0.02);
  EXPECT_EQ(r.spots[0].baud, 45);
  EXPECT_GT(r.spots[0].snr_db, 5);
  // Spotted during the first CQ: about 4.5 s of it, from 1 s on.
  EXPECT_LT(r.spots[0].sample, 8000 * 7);
}

TEST(Skimmer, AToneOnTheAirBySideband) {
  struct Case {
    bool reverse;
    double dial_hz, audio_hz, rf_hz;
  } cases[] = {
      {false, 14085125.0, 2125.0, 14083000.0},  // lower sideband: the dial less the tone
      {false, 14085125.0, 1625.0, 14083500.0},
      {true, 14080875.0, 2125.0, 14083000.0},   // upper sideband: the dial plus the tone
      {true, 14080875.0, 1625.0, 14082500.0},
      {true, 0.0, 1625.0, 0.0},                 // no dial known: nothing on the air
  };
  for (const Case& c : cases) {
    SkimmerOptions o;
    o.reverse = c.reverse;
    Skimmer sk(8000, o);
    sk.set_dial_hz(c.dial_hz);
    EXPECT_DOUBLE_EQ(sk.rf_hz(c.audio_hz), c.rf_hz) << c.reverse << " " << c.audio_hz;
  }
}

TEST(CallSign, ShapesOfCallsAndOfWordsThatAreNone) {
  for (const char* yes : {"QA2BBB", "K1ABC", "W1AW", "9A1AA", "3DA0RS", "2E0ABC", "DL/QA2BBB", "QA2BBB/P", "K1ABC/QRP",
                          "VP2E/K1ABC", "QA2B"})
    EXPECT_TRUE(modem::is_call_sign(yes, std::strlen(yes))) << yes;
  for (const char* no : {"599", "5NN", "TEST", "1ST", "73", "DE", "CQ", "QA2", "QA22", "K1ABCDE", "QAB2BBBB", "//",
                         "QA2BBB/", "QA2BBB/P/X/Y", "R2D2", ""})
    EXPECT_FALSE(modem::is_call_sign(no, std::strlen(no))) << no;
}

TEST(CallFinder, TheCallsOfCqsAndExchanges) {
  struct Case {
    const char* text;
    const char* call;   // what the station gave last
    const char* spot;   // the CQ's call worth a spot, "" none
  };
  const Case cases[] = {
      {"CQ CQ DE QA2BBB QA2BBB K ", "QA2BBB", "QA2BBB"},
      {"CQ CQ DE QA2BBB K ", "QA2BBB", "QA2BBB"},          // once, in a whole CQ
      {"CQ CQ DE QA2BBB ", "QA2BBB", ""},                   // once, the CQ not closed
      {"CQ TEST QB3CCC QB3CCC ", "QB3CCC", "QB3CCC"},
      {"QB3CCC QB3CCC TEST ", "QB3CCC", "QB3CCC"},          // call TEST
      {"QB3CCC TEST ", "QB3CCC", ""},
      {"CQ DE QA2BBB QA2BXB K ", "QA2BXB", ""},             // two copies differ: neither is sure
      {"CQ DE QA2BBB QA2+ K ", "QA2BBB", ""},               // the second copy garbled: the first is not sure
      {"QA2BBB DE QB3CCC 599 001 K ", "QB3CCC", ""},        // an exchange is no CQ
      {"CQ CQ DE QA2BBB PSE K ", "QA2BBB", "QA2BBB"},
      {"CQ DE QA2BBB K QB3CCC DE QC4DDD QC4DDD K ", "QC4DDD", "QA2BBB"},  // the caller after the K is no CQ
      {"CQ 599 5NN TEST 73 K ", "", ""},
      {"CQ CQ DE QA2BBB\rQA2BBB ", "QA2BBB", ""},           // a line end closes the CQ
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CallFinder f;
    std::vector<std::string> ready;
    for (const char* p = c.text; *p; ++p)
      if (f.put(*p)) ready.push_back(f.ready());
    EXPECT_STREQ(f.call(), c.call);
    if (c.spot[0] == '\0') {
      EXPECT_TRUE(ready.empty());
    } else {
      ASSERT_EQ(ready.size(), 1u);
      EXPECT_EQ(ready[0], c.spot);
    }
  }
}

TEST(SpotRules, TheSameCallOnTheSameFrequencyWaitsTenMinutes) {
  modem::SpotRules rules(8000);
  auto spot = [](const char* call, double khz, double seconds) {
    Spot s;
    std::strcpy(s.call, call);
    s.frequency_khz = khz;
    s.sample = static_cast<int64_t>(seconds * 8000);
    return s;
  };
  EXPECT_TRUE(rules.admit(spot("QA2BBB", 14083.5, 10)));
  EXPECT_FALSE(rules.admit(spot("QA2BBB", 14083.6, 300)));   // 100 Hz away: the same frequency
  EXPECT_TRUE(rules.admit(spot("QA2BBB", 14085.0, 300)));    // moved
  EXPECT_TRUE(rules.admit(spot("QB3CCC", 14083.5, 300)));    // another call
  EXPECT_FALSE(rules.admit(spot("QA2BBB", 14083.5, 609.9)));
  EXPECT_TRUE(rules.admit(spot("QA2BBB", 14083.5, 610)));    // ten minutes on
  // Hundreds of calls later the oldest are forgotten, the newest not.
  for (int i = 0; i < 300; ++i) {
    char call[16];
    std::snprintf(call, sizeof call, "QA%dX", i % 10);
    rules.admit(spot(call, 7000.0 + i, 620 + i * 0.01));
  }
  EXPECT_FALSE(rules.admit(spot("QA9X", 7299.0, 630)));
}

TEST(SpotLine, TheClustersColumns) {
  Spot s;
  std::strcpy(s.call, "QA2BBB");
  s.frequency_khz = 14083.5;
  s.snr_db = 12;
  s.baud = 45;
  char line[100];
  const int n = modem::spot_line(s, "MYCALL-#", 1234, line, sizeof line);
  EXPECT_STREQ(line, "DX de MYCALL-#:  14083.5  QA2BBB       RTTY 12 dB 45 BPS CQ           1234Z");
  EXPECT_EQ(n, 75);
  s.frequency_khz = 2.125;  // no rig: the audio tone
  modem::spot_line(s, "MYCALL-#", 5, line, sizeof line);
  EXPECT_NE(std::strstr(line, "   2.125  QA2BBB"), nullptr);
  EXPECT_NE(std::strstr(line, " 0005Z"), nullptr);
  EXPECT_EQ(modem::spot_line(s, "MYCALL-#", 5, line, 20), 19);   // cut to fit
}

}  // namespace
