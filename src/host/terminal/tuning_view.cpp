/*
 * Turns what the modem measures into characters ready to draw: the short tuning field, the
 * waterfall's rows and the list of skimmed signals. Nothing here writes to a terminal. For the
 * waterfall, update() turns the latest spectrum into a stored row of shades, and compose() later
 * puts the scale row on top of those rows. mark_signals() works on a scale row that already has
 * its M and S, so it comes after compose().
 */
#include "host/terminal/tuning_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace host {

namespace {

// Within this of the set tones the signal counts as on tune.
constexpr float kOnTuneHz = 5.0f;

// The shades go down from the frame's strongest column a step each 6 dB,
// from no less than this above the noise floor (so noise alone stays dark).
constexpr float kTopAboveFloorDb = 30.0f;
constexpr float kStepDb = 6.0f;

char32_t shade(float below_top_db) {
  static const char32_t kShades[] = {U'█', U'▓', U'▒', U'░'};
  // 13 dB below the top gives step 2, ▒; from 24 dB down the cell is blank.
  const int step = static_cast<int>(std::floor(below_top_db / kStepDb));
  return step < 0 ? kShades[0] : step < 4 ? kShades[step] : U' ';
}

}  // namespace

std::string tuning_field(const TuningReading& reading) {
  if (!reading.receiving) return {};
  if (reading.input_lost) return kNoInputText;
  char offset[8] = "  --";
  const char* where = " ";
  if (reading.signal) {
    // The clamp keeps the number to the four columns that the dashes take: 25 gives " +25", -1200
    // gives "-999".
    const int hz = std::clamp(static_cast<int>(std::lround(reading.offset_hz)), -999, 999);
    std::snprintf(offset, sizeof offset, "%+4d", hz);
    where = std::fabs(reading.offset_hz) <= kOnTuneHz ? "·" : reading.offset_hz > 0 ? "▸" : "◂";
  }
  // Four columns of offset, one of arrow and five here make ten, the same width as the quality
  // form below.
  if (reading.other_baud > 0) {
    char baud[8];
    std::snprintf(baud, sizeof baud, "%3dBd", std::clamp(reading.other_baud, 0, 999));
    return std::string(offset) + where + baud;
  }
  char quality[4];
  std::snprintf(quality, sizeof quality, "%2d", std::clamp(reading.quality, 0, 99));
  return std::string(offset) + where + " Q" + quality + (!reading.locked ? "○" : reading.whole_frames ? "◉" : "●");
}

int Waterfall::column_of(float hz) {
  // The upper edge is outside: 3000 Hz would give column 80, one past the row's end.
  if (hz < kLowHz || hz >= kHighHz) return -1;
  return static_cast<int>((hz - kLowHz) / kColumnHz);
}

int Waterfall::click_hz(int column, int mark_hz) {
  if (column < 0 || column >= kColumns) return -1;
  // With the mark at 2125 Hz, column 45 gives back 2125; its centre, 2137.5, would move the mark
  // to 2138.
  if (column_of(static_cast<float>(mark_hz)) == column) return mark_hz;
  return static_cast<int>(std::lround(kLowHz + (static_cast<float>(column) + 0.5f) * kColumnHz));
}

bool Waterfall::update(const TuningFeed& feed) {
  bool changed = feed.spectrum != spectrum_ || feed.mark_hz != mark_hz_ ||
                 feed.space_hz != space_hz_;
  // Another spectrum's rows and frame count mean nothing for this one, so both start over.
  if (feed.spectrum != spectrum_) {
    history_.clear();
    frames_seen_ = 0;
  }
  spectrum_ = feed.spectrum;
  mark_hz_ = feed.mark_hz;
  space_hz_ = feed.space_hz;
  // However many frames came since the last call, one row is added, from the levels as they are
  // now.
  if (!spectrum_ || spectrum_->frames() == frames_seen_) return changed;
  frames_seen_ = spectrum_->frames();
  float levels[kColumns];
  spectrum_->band_db(kLowHz, kHighHz, kColumns, levels);
  // With the floor at -70 dB and the strongest column at -50, the top is -40: that column is 10 dB
  // down, ▓, and noise at the floor, 30 dB down, stays blank.
  float top = spectrum_->noise_floor_db() + kTopAboveFloorDb;
  for (float level : levels) top = std::max(top, level);
  Row row;
  for (int c = 0; c < kColumns; ++c) row[c] = shade(top - levels[c]);
  history_.push_front(row);
  if (history_.size() > static_cast<size_t>(kMaxRows)) history_.pop_back();
  return true;
}

std::vector<Waterfall::Row> Waterfall::compose(int rows) const {
  std::vector<Row> out;
  if (!spectrum_) return out;
  Row scale;
  scale.fill(U'─');
  const int mark = column_of(static_cast<float>(mark_hz_));
  const int space = column_of(static_cast<float>(space_hz_));
  // A label stands at its place, or where nearest to it a marker leaves it
  // whole: the markers show where the tones are, the labels only roughly.
  constexpr int kLabelLength = 4;
  // Tries places ever farther out, the left one first. With M at column 22 and S far off, "1500"
  // wanted at column 20 would cover it, as it would from 19 or 21, so it goes to 18. A marker
  // outside the band is -1 and blocks no place.
  auto label = [&](int column, const char* text) {
    auto clear = [&](int at) {
      return at >= 0 && at + kLabelLength <= kColumns && (mark < at || mark >= at + kLabelLength) &&
             (space < at || space >= at + kLabelLength);
    };
    for (int step = 0; step < kColumns; ++step) {
      for (int at : {column - step, column + step}) {
        if (!clear(at)) continue;
        for (int i = 0; i < kLabelLength; ++i) scale[at + i] = static_cast<char32_t>(text[i]);
        return;
      }
    }
  };
  label(0, "1000");
  label(column_of(1500), "1500");
  label(column_of(2000), "2000");
  label(column_of(2500), "2500");
  label(kColumns - kLabelLength, "3000");
  // S goes in before M, so M is the one seen when both fall in one column.
  if (space >= 0) scale[space] = U'S';
  if (mark >= 0) scale[mark] = U'M';
  out.push_back(scale);
  Row blank;
  blank.fill(U' ');
  for (int r = 0; r < rows; ++r)
    out.push_back(r < static_cast<int>(history_.size()) ? history_[r] : blank);
  return out;
}

int skim_signals(const modem::Skimmer& skimmer) {
  int n = 0;
  for (const modem::SkimSignal& s : skimmer.signals()) n += s.number != 0 ? 1 : 0;
  return n;
}

// Number 0 finds nothing, even though signals without a number carry it.
const modem::SkimSignal* skim_signal(const modem::Skimmer& skimmer, int number) {
  for (const modem::SkimSignal& s : skimmer.signals())
    if (s.number == number && number != 0) return &s;
  return nullptr;
}

std::vector<std::string> skim_list(const modem::Skimmer& skimmer, int set_mark_hz, int rows) {
  std::vector<std::string> out;
  // Rows come in order of number, whatever the order in the skimmer's list; a number nobody holds
  // leaves no empty row.
  for (int number = 1; static_cast<int>(out.size()) < rows && number <= static_cast<int>(skimmer.signals().size());
       ++number) {
    const modem::SkimSignal* s = skim_signal(skimmer, number);
    if (s == nullptr) continue;
    // Where the signal is: on the air in kHz while CAT knows the dial, else
    // its offset from the set mark; eight columns either way.
    char where[24];
    // Decimals are given up as the frequency grows, to keep the width: 7035.12, then 14083.5, then
    // whole kHz from 100000.
    if (const double rf_khz = skimmer.rf_hz(s->mark_hz) / 1000.0; rf_khz > 0.0)
      std::snprintf(where, sizeof where, rf_khz < 10000.0 ? "%8.2f" : rf_khz < 100000.0 ? "%8.1f" : "%8.0f", rf_khz);
    else
      std::snprintf(where, sizeof where, "%+5d Hz", static_cast<int>(std::lround(s->mark_hz)) - set_mark_hz);
    char head[64];
    std::snprintf(head, sizeof head, "%-2d%s %3d dB %-10s ", s->number, where,
                  static_cast<int>(std::lround(s->snr_db)), s->call[0] != '\0' ? s->call : "");
    std::string row = head;
    const size_t room = static_cast<size_t>(Waterfall::kColumns) - std::min(row.size(), size_t{Waterfall::kColumns});
    std::string text;
    // Control and non-ASCII bytes become spaces, so that one byte is one column and the width sums
    // hold.
    for (const char* p = s->text; *p; ++p) text += (*p >= 0x20 && *p < 0x7F) ? *p : ' ';
    // The front is cut, so the newest characters stay in view.
    if (text.size() > room) text = text.substr(text.size() - room);
    row += text;
    row.resize(Waterfall::kColumns, ' ');
    out.push_back(row);
  }
  return out;
}

void mark_signals(const modem::Skimmer& skimmer, Waterfall::Row& scale) {
  for (const modem::SkimSignal& s : skimmer.signals()) {
    // A number above 9 would need two columns.
    if (s.number < 1 || s.number > 9) continue;
    const int column = Waterfall::column_of(s.mark_hz);
    // The test for -1 must come before the row is indexed. Scale labels may be overwritten, and of
    // two signals in one column the later in the list shows.
    if (column < 0 || scale[column] == U'M' || scale[column] == U'S') continue;
    scale[column] = static_cast<char32_t>(U'0' + s.number);
  }
}

}  // namespace host
