/*
 * Keeps the current knob settings and turns keys and chosen frequencies into changes of them.
 * Tone, AFC and squelch changes are made on a copy, which becomes current only once the audio line
 * accepts it, so a refusal leaves the old settings in force. Unshift on space skips that path: it
 * goes straight to its own line and works with no audio line. Refusals come back as text too, in
 * place of the new setting.
 */
#include "host/tu/front_panel.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace host {

namespace {

const char* on_off(bool on) { return on ? "on" : "off"; }

}  // namespace

FrontPanel::FrontPanel(AudioLine* audio, UsosLine& usos, const PanelSettings& initial,
                       std::string settings_path)
    : audio_(audio), usos_(usos), settings_path_(std::move(settings_path)), settings_(initial) {
  // What the lines report replaces these parts of `initial`, so the first turn starts from what is
  // in force; AFC and squelch stay as passed in.
  settings_.usos = usos_.enabled();
  if (audio_) settings_.tones = audio_->tones();
}

std::string FrontPanel::tones_text() const {
  const modem::ModemSettings& t = settings_.tones;
  return "mark " + std::to_string(t.mark_tone_hz()) + " Hz, space " +
         std::to_string(t.space_tone_hz()) + " Hz (shift " + std::to_string(t.shift_hz) +
         (t.reverse ? ", reversed)" : ")");
}

// Null once the line has taken the settings, else why it could not.
const char* FrontPanel::retune(const PanelSettings& next) {
  // Uses audio_ unchecked: each caller returns first when it is null.
  const char* problem =
      audio_->retune(next.tones, receiver_options(next.afc, next.squelch));
  if (!problem) settings_ = next;
  return problem;
}

std::string FrontPanel::turn(PanelKey key) {
  if (key == PanelKey::kNone) return {};
  if (key == PanelKey::kUsos) {
    settings_.usos = !settings_.usos;
    usos_.set_enabled(settings_.usos);
    return std::string("USOS ") + on_off(settings_.usos) +
           (settings_.usos ? ": back to letters after a received space"
                           : ": a received space keeps the case");
  }
  // Handled ahead of the audio check, so that the USOS setting can be written with any line.
  if (key == PanelKey::kWriteSettings) {
    std::string error;
    if (!write_settings(settings_path_, values(), error)) return "settings not written: " + error;
    return "settings written to " + settings_path_;
  }
  if (!audio_) return "no tones: the line is not the software terminal unit (port=afsk)";
  PanelSettings next = settings_;
  std::string text;
  switch (key) {
    case PanelKey::kReverse: next.tones.reverse = !next.tones.reverse; break;
    case PanelKey::kMarkUp: next.tones.mark_hz += kMarkStepHz; break;
    case PanelKey::kMarkDown: next.tones.mark_hz -= kMarkStepHz; break;
    case PanelKey::kSnap: {
      const TuningReading& reading = audio_->tuning_reading();
      if (!reading.receiving || reading.input_lost || !reading.signal)
        return "no signal to tune to: none stands out near the marks";
      // Rounded to whole Hz: an offset of 0.4 counts as on the signal, while -12.6 moves the mark
      // down by 13 with the shift unchanged.
      const int hz = static_cast<int>(std::lround(reading.offset_hz));
      if (hz == 0) return tones_text() + ": on the signal";
      next.tones.mark_hz += hz;
      break;
    }
    case PanelKey::kNextShift: {
      const int* at = std::find(std::begin(kShifts), std::end(kShifts), next.tones.shift_hz);
      // Wraps round: 170 gives 200, while 850 and a shift that is not in the list both give 170.
      next.tones.shift_hz =
          at == std::end(kShifts) || at + 1 == std::end(kShifts) ? kShifts[0] : at[1];
      break;
    }
    case PanelKey::kAfc:
      next.afc = !next.afc;
      text = std::string("AFC ") + on_off(next.afc);
      break;
    case PanelKey::kSquelchUp:
    case PanelKey::kSquelchDown:
      // Held at both ends of the range: a further turn there sends the same value again.
      next.squelch = std::clamp(next.squelch + (key == PanelKey::kSquelchUp ? 1 : -1), 0,
                                kSquelchSteps - 1);
      text = next.squelch == 0 ? std::string("squelch off: everything received prints")
                               : "squelch " + std::to_string(next.squelch) + " of " +
                                     std::to_string(kSquelchSteps - 1);
      break;
    default: return {};
  }
  if (const char* why = retune(next)) return std::string("not changed: ") + why;
  return text.empty() ? tones_text() : text;
}

std::string FrontPanel::set_mark_tone(int hz) {
  if (!audio_) return "no tones: the line is not the software terminal unit (port=afsk)";
  PanelSettings next = settings_;
  // With reverse the mark is the upper tone.
  next.tones.mark_hz = next.tones.reverse ? hz - next.tones.shift_hz : hz;
  // Reversed with shift 170, a click at 2295 is stored as 2125. A click on the present mark ends
  // here, without retuning.
  if (next.tones.mark_hz == settings_.tones.mark_hz) return tones_text();
  if (const char* why = retune(next)) return std::string("not changed: ") + why;
  return tones_text();
}

std::string FrontPanel::set_signal(int hz, int shift_hz) {
  if (!audio_) return "no tones: the line is not the software terminal unit (port=afsk)";
  PanelSettings next = settings_;
  next.tones.shift_hz = shift_hz;
  next.tones.mark_hz = next.tones.reverse ? hz - shift_hz : hz;
  // The mark is worked out from the new shift: reversed, 2550 at shift 425 is stored as 2125. Both
  // values are compared, since the shift can change while mark_hz stays.
  if (next.tones.mark_hz == settings_.tones.mark_hz && shift_hz == settings_.tones.shift_hz) return tones_text();
  if (const char* why = retune(next)) return std::string("not changed: ") + why;
  return tones_text();
}

SettingValues FrontPanel::values() const {
  SettingValues v;
  if (audio_) {
    v.emplace_back("mark", std::to_string(settings_.tones.mark_hz));
    v.emplace_back("shift", std::to_string(settings_.tones.shift_hz));
    v.emplace_back("reverse", on_off(settings_.tones.reverse));
    v.emplace_back("afc", on_off(settings_.afc));
    v.emplace_back("squelch", std::to_string(settings_.squelch));
  }
  v.emplace_back("usos", on_off(settings_.usos));
  return v;
}

}  // namespace host
