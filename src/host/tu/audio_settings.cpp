/*
 * Turns the afc and squelch settings into demodulator options, other fields keeping defaults.
 */
#include "host/tu/audio_settings.h"

namespace host {

modem::DemodulatorOptions receiver_options(bool afc, int squelch) {
  modem::DemodulatorOptions options;
  options.afc = afc;
  modem::set_squelch_step(options, squelch);
  return options;
}

}  // namespace host
