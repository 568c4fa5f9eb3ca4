// What the operator tunes by: the ten-column field at the right of line 25,
// and a waterfall of 1000 to 3000 Hz on the rows a terminal has below the
// 25 lines of the screen.  Both are drawn from one feed that the software
// terminal unit gives the terminal (TuningFeed): its spectrum and its
// reading of the signal, data the machine model never sees.
//
// The field, e.g. " +25▸ Q23●", empty while the receiver is off, and
// "no input" while receiving from a sound input that is lost:
//   columns 0-3  the signal's offset from the set mark in Hz, signed ("  --"
//                while no signal stands out of the noise)
//   column 4     where the signal is: ▸ above the set tones, ◂ below, · within
//                5 Hz of them
//   columns 6-8  Q and the quality (envelope contrast in dB)
//   column 9     ● the receiver is locked on (its squelch open), ◉ locked on
//                and deciding by whole characters, ○ not
//   columns 5-9  instead, for a sender at another bit rate (which prints
//                nothing), that rate: " +25▸ 50Bd"
//
// The waterfall: a scale row with M and S at the set mark and space, then
// the newest spectra, one row each, newest at the top, in shades █▓▒░ a
// step each 6 dB below the row's strongest column (or below 30 dB over the
// noise floor, when nothing is that strong).  80 columns of 25 Hz.  A
// click on it (the scale row or the spectra) puts the mark there.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "modem/skimmer.h"
#include "modem/spectrum.h"

namespace host {

struct TuningReading {
  bool receiving = false;   // the receiver is on and has input to read; nothing shown otherwise
  bool input_lost = false;  // receiving, but the sound input is gone
  bool signal = false;      // a signal stands out of the noise
  float offset_hz = 0.0f;   // its mark minus the set mark
  int quality = 0;          // 0-99
  bool locked = false;
  bool whole_frames = false;  // deciding by whole characters
  int other_baud = 0;         // a sender seen at this bit rate, not the one set; 0 none
};

// The field while a sound input is lost.
constexpr const char* kNoInputText = "no input";

// The ten columns of the field (UTF-8); "" when there is nothing to show.
std::string tuning_field(const TuningReading& reading);

// What the field and the waterfall draw from, asked at every yield; a null
// spectrum shows no waterfall.
struct TuningFeed {
  const modem::Spectrum* spectrum = nullptr;
  int mark_hz = 0;
  int space_hz = 0;
  TuningReading reading;
  const modem::Skimmer* skimmer = nullptr;  // every signal of the band; null: none
};
using TuningSource = std::function<TuningFeed()>;

class Waterfall {
 public:
  static constexpr int kColumns = 80;
  static constexpr float kLowHz = 1000.0f;
  static constexpr float kHighHz = 3000.0f;
  static constexpr float kColumnHz = (kHighHz - kLowHz) / kColumns;
  static constexpr int kMaxRows = 16;

  using Row = std::array<char32_t, kColumns>;

  // The column that a frequency falls in, -1 outside the band.
  static int column_of(float hz);
  // The tone a click on `column` asks for: the column's centre, or
  // `mark_hz` itself when the column holds it (a click on the M moves
  // nothing); -1 outside the columns.
  static int click_hz(int column, int mark_hz);
  // The set mark as drawn (the feed's).
  int mark_hz() const { return mark_hz_; }
  // A spectrum is there to draw.
  bool showing() const { return spectrum_ != nullptr; }

  // Takes the spectrum's new frames (one row each).  True when anything
  // shown has changed.
  bool update(const TuningFeed& feed);
  // The scale row and then `rows` rows of spectra, newest first (blank where
  // there is no history yet).
  std::vector<Row> compose(int rows) const;

 private:
  std::deque<Row> history_;
  int64_t frames_seen_ = 0;
  const modem::Spectrum* spectrum_ = nullptr;
  int mark_hz_ = 0, space_hz_ = 0;
};

// The skimmer's list below the waterfall: a row a signal, by its number,
//   "1  -400 Hz  12 dB QA2BBB     CQ CQ DE QA2BBB QA2BBB K"
//   "1  14083.5  12 dB QA2BBB     CQ CQ DE QA2BBB QA2BBB K"  (CAT gives the dial)
// the number (Alt-1 ... Alt-9 tunes to it), the mark on the air in kHz while
// the dial is known, else its offset from the set mark, the SNR, the call
// sign it last gave and its last characters, as many as the row holds (80
// columns, ASCII).  The first `rows` signals; fewer rows when there are fewer
// signals.
std::vector<std::string> skim_list(const modem::Skimmer& skimmer, int set_mark_hz, int rows);
// How many signals the skimmer follows now.
int skim_signals(const modem::Skimmer& skimmer);
// The signal numbered `number` (1 up), null when there is none.
const modem::SkimSignal* skim_signal(const modem::Skimmer& skimmer, int number);
// The numbers 1 to 9 put on the waterfall's scale row at each signal's mark
// (where neither the set mark's M nor its S is).
void mark_signals(const modem::Skimmer& skimmer, Waterfall::Row& scale);

}  // namespace host
