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

TEST(Waterfall, NeedsThirtyRowsAndTakesWhatIsBelowTheScreen) {
  EXPECT_EQ(host::Terminal::waterfall_rows(25), 0);
  EXPECT_EQ(host::Terminal::waterfall_rows(29), 0);
  EXPECT_EQ(host::Terminal::waterfall_rows(30), 5);
  EXPECT_EQ(host::Terminal::waterfall_rows(100), 1 + Waterfall::kMaxRows);
}

}  // namespace
