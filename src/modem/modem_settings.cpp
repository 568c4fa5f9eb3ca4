/*
 * Tests the settings one limit at a time and returns the text for the first one broken.
 */
#include "modem/modem_settings.h"

namespace modem {

const char* settings_problem(const ModemSettings& s) {
  if (s.sample_rate < 8000 || s.sample_rate > 192000)
    return "sample rate must be between 8000 and 192000 Hz";
  if (s.shift_hz < 20 || s.shift_hz > 1000) return "shift must be between 20 and 1000 Hz";
  // The lower tone even with reverse set; the shift is known positive here, so both tones are
  // covered.
  if (s.mark_hz < 300) return "tones must be at 300 Hz or above";
  // The receiver keeps 400 Hz either side of the tones' centre.
  if (2 * (s.upper_hz() + 400) > s.sample_rate)
    return "tones too high for the sample rate";
  // In hundredths: 4545 is 45.45 baud and passes.
  if (s.baud_centi < 1000 || s.baud_centi > 30000)
    return "bit rate must be between 10 and 300 baud";
  return nullptr;
}

}  // namespace modem
