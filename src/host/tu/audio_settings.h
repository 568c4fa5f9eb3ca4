// The software terminal unit's own reading of its settings (which the host
// settings parse, host/host_settings.h): the receiver's options for afc= and
// squelch=.
#pragma once

#include "host/host_settings.h"
#include "modem/demodulator.h"

namespace host {

modem::DemodulatorOptions receiver_options(bool afc, int squelch);

}  // namespace host
