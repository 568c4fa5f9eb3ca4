// The knobs of the software terminal unit, on Alt keys (host/terminal/
// key_map.h): reverse, mark, shift, AFC, squelch and unshift on space, and
// tuning to the signal nearest the marks (Alt-T) or to a clicked frequency.
// Each turn retunes the line at once, shows the new setting on line 25 for a
// few seconds and holds for the run; Alt-W writes them into kenbey.cfg.
//
// Without the software terminal unit (port=afsk) only unshift on space has
// an effect; the other knobs say so.
#pragma once

#include <string>

#include "host/lines/usos_line.h"
#include "host/settings_file.h"
#include "host/terminal/key_map.h"
#include "host/tu/audio_line.h"
#include "host/tu/audio_settings.h"

namespace host {

struct PanelSettings {
  modem::ModemSettings tones;   // mark, shift, reverse
  bool afc = true;
  int squelch = kDefaultSquelch;
  bool usos = false;
};

class FrontPanel {
 public:
  // `audio` may be null (another line); `initial` as read at the start;
  // `settings_path` is where Alt-W writes.
  FrontPanel(AudioLine* audio, UsosLine& usos, const PanelSettings& initial,
             std::string settings_path);

  // Turns the knob; the text for line 25 ("mark 2135 Hz").
  std::string turn(PanelKey key);
  // The mark tone put at `hz` (a click on the waterfall, a signal chosen
  // from a list); the text for line 25.
  std::string set_mark_tone(int hz);
  // The mark tone at `hz` and the shift `shift_hz` (a signal of the skimmer's
  // list, which may be at another shift); the text for line 25.
  std::string set_signal(int hz, int shift_hz);
  const PanelSettings& settings() const { return settings_; }
  // The values Alt-W writes.
  SettingValues values() const;

  static constexpr int kMarkStepHz = 10;
  static constexpr int kShifts[] = {170, 200, 425, 850};

 private:
  std::string tones_text() const;
  const char* retune(const PanelSettings& next);

  AudioLine* audio_;
  UsosLine& usos_;
  std::string settings_path_;
  PanelSettings settings_;
};

}  // namespace host
