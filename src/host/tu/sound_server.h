// The sound server's (PulseAudio, or PipeWire through its PulseAudio
// protocol) sources and sinks, asked for by name, and how a stream reaches
// one of them: through ALSA's PulseAudio plugin, with the device named.
#pragma once

#include <string>

#include "host/tu/sound_device_names.h"

namespace host {

// Asks the server that PULSE_SERVER or the user's session names (never one
// started for the purpose), waiting at most `limit_ms`.  Standard error is
// quieted meanwhile unless `quiet` is false (off the machine's thread, which
// may be quieting it at the same time).
ServerDevices ask_sound_server(int limit_ms, bool quiet = true);

// The ALSA device that opens the server's source or sink `name`.
std::string server_alsa_device(const std::string& name);

}  // namespace host
