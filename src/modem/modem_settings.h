// What both ends of the software terminal unit agree on: the sample rate, the
// two tones and the bit rate.
#pragma once

#include <cstdint>

namespace modem {

struct ModemSettings {
  int sample_rate = 48000;  // Hz; 8000 to 96000 are the usual ones
  int mark_hz = 2125;       // the mark tone
  int shift_hz = 170;       // space = mark + shift
  bool reverse = false;     // mark and space swapped: mark is the upper tone
  int baud_centi = 4545;    // bit rate in hundredths of a baud (45.45 baud)

  int lower_hz() const { return mark_hz; }
  int upper_hz() const { return mark_hz + shift_hz; }
  int mark_tone_hz() const { return reverse ? upper_hz() : lower_hz(); }
  int space_tone_hz() const { return reverse ? lower_hz() : upper_hz(); }
};

// Null when the settings can be used, otherwise why not (a short English text).
const char* settings_problem(const ModemSettings& s);

}  // namespace modem
