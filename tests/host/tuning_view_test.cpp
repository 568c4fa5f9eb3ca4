// The tuning aid's field on line 25 and the waterfall below the screen.
#include "host/terminal/tuning_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/terminal/pc98_charset.h"
#include "host/terminal/terminal.h"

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
        waterfall.update({&spectrum, mark, space});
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
  // The 25 screen lines come off first, leaving 5. With 29 rows the 4 left over are not used at
  // all, and a tall window is capped at the scale row plus kMaxRows.
  EXPECT_EQ(host::Terminal::waterfall_rows(30), 5);
  EXPECT_EQ(host::Terminal::waterfall_rows(100), 1 + Waterfall::kMaxRows);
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
