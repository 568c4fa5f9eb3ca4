// The sound server's (PulseAudio, or PipeWire through its PulseAudio
// protocol) sources and sinks, asked for by name, and how a stream reaches
// one of them: through ALSA's PulseAudio plugin, with the device named.
#pragma once

#include <string>

#include "host/tu/sound_device_names.h"

namespace host {

// Asks the server that PULSE_SERVER or the user's session names (never one
// started for the purpose), waiting at most `limit_ms`.
ServerDevices ask_sound_server(int limit_ms);

// The ALSA device that opens the server's source or sink `name`.
std::string server_alsa_device(const std::string& name);

}  // namespace host
