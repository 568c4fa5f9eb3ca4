// The tuning aid's field on line 25 and the waterfall below the screen.
#include "host/terminal/tuning_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/terminal/pc98_charset.h"
#include "host/terminal/terminal.h"
#include "modem/baudot_text.h"
#include "modem/modulator.h"

namespace {

using host::TuningReading;
using host::Waterfall;

TEST(TuningField, NothingNoInputOrOffsetSideQualityAndLockInTenColumns) {
  struct Case {
    TuningReading reading;
    const char* shown;
  } cases[] = {
      {{}, ""},                                     // the receiver off
      {{true, true, true, 25.0f, 23, true}, "no input"},  // receiving from a lost input
      {{true, false, false, 0.0f, 0, false}, "  --  Q 0○"},
      {{true, false, true, 25.4f, 23, true}, " +25▸ Q23●"},
      {{true, false, true, -3.0f, 5, false}, "  -3· Q 5○"},
      {{true, false, true, -140.0f, 120, true}, "-140◂ Q99●"},
      {{true, false, true, 5000.0f, -4, false}, "+999▸ Q 0○"},
      {{true, false, true, 2.0f, 31, true, true}, "  +2· Q31◉"},
      {{true, false, true, 2.0f, 31, false, true}, "  +2· Q31○"},
      {{true, false, true, 25.0f, 31, true, false, 50}, " +25▸ 50Bd"},  // a sender at another bit rate
      {{true, false, true, 0.0f, 31, true, false, 100}, "  +0·100Bd"},
  };
  for (const Case& c : cases) {
    const std::string field = host::tuning_field(c.reading);
    EXPECT_EQ(field, c.shown);
    if (!field.empty() && field != host::kNoInputText) {
      EXPECT_EQ(host::from_utf8(field).size(), 10u) << field;
    }
  }
}

std::vector<float> tone(int rate, double hz, double seconds) {
  std::vector<float> out(static_cast<size_t>(rate * seconds));
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = 0.3f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * hz * i / rate));
  return out;
}

TEST(Waterfall, ScaleMarksTheTonesAndTheSignalShowsUnderItsColumn) {
  modem::Spectrum spectrum(48000);
  Waterfall waterfall;
  EXPECT_TRUE(waterfall.compose(3).empty()) << "nothing without a spectrum";
  std::vector<float> in = tone(48000, 2155.0, 0.2);   // 30 Hz above the mark
  spectrum.process(in.data(), in.size());
  EXPECT_TRUE(waterfall.update({&spectrum, 2125, 2295, {}}));
  EXPECT_FALSE(waterfall.update({&spectrum, 2125, 2295, {}})) << "no new frame";
  std::vector<Waterfall::Row> rows = waterfall.compose(3);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][45], U'M');   // 2125 Hz: 25 Hz columns from 1000 Hz
  EXPECT_EQ(rows[0][51], U'S');   // 2295 Hz
  EXPECT_EQ(Waterfall::column_of(2155.0f), 46);
  EXPECT_EQ(rows[1][46], U'█');
  EXPECT_EQ(rows[1][10], U' ');
  EXPECT_EQ(rows[2][46], U' ') << "no older spectrum yet";
  // Reversed: mark is the upper tone.
  waterfall.update({&spectrum, 2295, 2125, {}});
  rows = waterfall.compose(1);
  EXPECT_EQ(rows[0][51], U'M');
  EXPECT_EQ(rows[0][45], U'S');
}

TEST(Waterfall, MarkersNeverHideAScaleLabel) {
  // Every mark the front panel can set in the band, each shift, either way
  // round: M and S in their columns, each label whole and near its place.
  modem::Spectrum spectrum(8000);
  std::vector<float> in(8000 / 5, 0.0f);
  spectrum.process(in.data(), in.size());
  const char* labels[] = {"1000", "1500", "2000", "2500", "3000"};
  const int places[] = {0, 20, 40, 60, 76};
  for (int shift : {170, 200, 425, 850}) {
    for (int mark = 1000; mark <= 3000; mark += 5) {
      for (bool reversed : {false, true}) {
        const int space = reversed ? mark - shift : mark + shift;
        Waterfall waterfall;
        waterfall.update({&spectrum, mark, space, {}});
        const Waterfall::Row scale = waterfall.compose(0).at(0);
        std::u32string row(scale.begin(), scale.end());
        const std::string where = std::to_string(mark) + "/" + std::to_string(space) + " Hz";
        if (int c = Waterfall::column_of(static_cast<float>(mark)); c >= 0) {
          EXPECT_EQ(row[c], U'M') << where;
        }
        if (int c = Waterfall::column_of(static_cast<float>(space)); c >= 0) {
          EXPECT_EQ(row[c], U'S') << where;
        }
        for (int i = 0; i < 5; ++i) {
          std::u32string label(labels[i], labels[i] + 4);
          const size_t at = row.find(label);
          ASSERT_NE(at, std::u32string::npos) << labels[i] << " hidden at " << where;
          EXPECT_LE(std::abs(static_cast<int>(at) - places[i]), 5) << labels[i] << " at " << where;
        }
      }
    }
  }
}

TEST(Waterfall, NeedsThirtyRowsAndTakesWhatIsBelowTheScreen) {
  EXPECT_EQ(host::Terminal::waterfall_rows(25), 0);
  EXPECT_EQ(host::Terminal::waterfall_rows(29), 0);
  EXPECT_EQ(host::Terminal::waterfall_rows(30), 5);
  EXPECT_EQ(host::Terminal::waterfall_rows(100), 1 + Waterfall::kMaxRows);
  // The skimmer's list takes about half the rows below line 25, 9 at most.
  struct Case {
    int terminal_rows, list, waterfall;
  };
  for (const Case c : {Case{29, 0, 0}, Case{30, 2, 3}, Case{40, 7, 8}, Case{50, 9, 16}, Case{100, 9, 17}}) {
    EXPECT_EQ(host::Terminal::skim_list_rows(c.terminal_rows), c.list) << c.terminal_rows;
    EXPECT_EQ(host::Terminal::waterfall_rows(c.terminal_rows, true), c.waterfall) << c.terminal_rows;
  }
}

// Two stations on a band skimmed: each one's row in the list by its number,
// and its number on the scale row at its mark.
TEST(SkimList, ARowASignalAndTheirNumbersOnTheScale) {
  constexpr int kRate = 8000;
  std::vector<float> audio(9 * kRate, 0.0f);
  const struct {
    int mark;
    const char* text;
    double start_s;
  } senders[] = {{1500, "CQ CQ DE QA2BBB QA2BBB K\r", 0.3}, {2600, "RYRYRY THE QUICK BROWN FOX JUMPS\r", 1.5}};
  for (const auto& sender : senders) {
    modem::ModemSettings ms;
    ms.sample_rate = kRate;
    ms.mark_hz = sender.mark;
    modem::Modulator mod(ms, 0.2f);
    modem::TextEncoder enc;
    for (const char* p = sender.text; *p; ++p) {
      uint8_t codes[3];
      for (int i = 0, n = enc.encode(static_cast<uint8_t>(*p), codes); i < n; ++i) mod.send(codes[i]);
    }
    std::vector<float> block(static_cast<size_t>(audio.size() - sender.start_s * kRate));
    mod.generate(block.data(), block.size());
    for (size_t i = 0; i < block.size(); ++i) audio[static_cast<size_t>(sender.start_s * kRate) + i] += block[i];
  }
  modem::SkimmerOptions o;
  modem::Skimmer skimmer(kRate, o);
  EXPECT_EQ(host::skim_signals(skimmer), 0);  // nothing yet: no list, the waterfall keeps its rows
  for (size_t i = 0; i < audio.size(); i += 800) skimmer.process(audio.data() + i, 800);
  EXPECT_EQ(host::skim_signals(skimmer), 2);
  const std::vector<std::string> rows = host::skim_list(skimmer, 2125, 9);
  ASSERT_EQ(rows.size(), 2u);
  // (the offset within the spectrum's bin; no noise: the SNR is the window's)
  EXPECT_EQ(rows[0].substr(0, 5), "1  -6") << rows[0];
  EXPECT_EQ(rows[0].substr(7, 31), " Hz  17 dB QA2BBB     CQ CQ DE ") << rows[0];
  EXPECT_EQ(rows[0].size(), 80u);
  EXPECT_EQ(rows[1].substr(0, 5), "2  +4") << rows[1];
  EXPECT_NE(rows[1].find("THE QUICK BROWN FOX JUMPS "), std::string::npos) << rows[1];
  EXPECT_EQ(host::skim_list(skimmer, 2125, 1).size(), 1u);
  // With the rig's dial known (lower sideband: the dial less the tone) the
  // offset's eight columns give the mark on the air in kHz, as fine as they
  // hold; every other column stays where it was.  (Dials whose mark on the
  // air lies within a few hertz of a rounding edge would test the receiver's
  // tuning to a fraction of a hertz instead.)
  const struct {
    int64_t dial_hz;
    const char* where;
  } dials[] = {{7085120, " 7083.62"}, {14085125, " 14083.6"}, {144085125, "  144084"}};
  for (const auto& d : dials) {
    skimmer.set_dial_hz(static_cast<double>(d.dial_hz));
    const std::vector<std::string> on_air = host::skim_list(skimmer, 2125, 9);
    ASSERT_EQ(on_air.size(), 2u);
    EXPECT_EQ(on_air[0].substr(0, 10), std::string("1 ") + d.where) << on_air[0];
    EXPECT_EQ(on_air[0].substr(10), rows[0].substr(10)) << on_air[0];
  }
  skimmer.set_dial_hz(0.0);
  EXPECT_EQ(host::skim_list(skimmer, 2125, 9), rows) << "the dial lost: the offsets again";
  EXPECT_NE(host::skim_signal(skimmer, 2), nullptr);
  EXPECT_EQ(host::skim_signal(skimmer, 3), nullptr);

  Waterfall::Row scale;
  scale.fill(U' ');
  scale[Waterfall::column_of(2600)] = U'M';  // the set mark's M wins over a number
  host::mark_signals(skimmer, scale);
  EXPECT_EQ(scale[Waterfall::column_of(host::skim_signal(skimmer, 1)->mark_hz)], U'1');
  EXPECT_EQ(scale[Waterfall::column_of(2600)], U'M');
}

// A click asks for the centre of its column, where the signal's column in
// the waterfall is drawn; on the column that holds the mark, the mark stays.
TEST(Waterfall, AClickAsksForTheToneUnderItsColumn) {
  struct Case {
    int column, mark_hz, hz;
  } cases[] = {
      {0, 2125, 1013},  {20, 2125, 1513}, {48, 2125, 2213}, {79, 2125, 2988},
      {45, 2125, 2125}, {45, 2149, 2149}, {46, 2149, 2163},  // the M's own column
      {-1, 2125, -1},   {80, 2125, -1},   {120, 2125, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Waterfall::click_hz(c.column, c.mark_hz), c.hz) << c.column << " " << c.mark_hz;
    if (c.hz > 0) { EXPECT_EQ(Waterfall::column_of(static_cast<float>(c.hz)), c.column); }
  }
}

}  // namespace
