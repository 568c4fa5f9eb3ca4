// Which sound device an audio end's name means.  Two kinds of device carry
// names an operator may write: the sound library's own devices ("pulse",
// "default", a card) and a sound server's (PulseAudio or PipeWire) sources
// and sinks, the names its mixers show ("radio.monitor").
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace host {

// One of the sound library's devices.
struct LibraryDevice {
  int number = 0;
  std::string name;
  int inputs = 0, outputs = 0;
};

// A sound server's source (recorded from) or sink (played to).
struct ServerDevice {
  std::string name;         // what audio_in= / audio_out= take: "radio.monitor"
  std::string description;  // what its mixers show: "Monitor of Null Output"
  bool is_default = false;
};

// What a sound server answered; `answered` false with why when none did.
struct ServerDevices {
  bool answered = false;
  // A server took the connection and said nothing within the time given
  // (stopped or hung): the sound library, whose devices reach it too,
  // would wait for it without end.
  bool hung = false;
  std::string why;
  std::vector<ServerDevice> sources, sinks;
};

struct SoundChoice {
  enum class Kind { kNone, kLibrary, kServer };
  Kind kind = Kind::kNone;
  int number = -1;          // kLibrary: the device's number
  std::string server_name;  // kServer: the source's or sink's name
};

// The device `wanted` names for input or output: a library device's number;
// else a library device's exact name (letter case aside); else a server
// device's exact name or description; else the one device whose name or
// description holds the text.  The server is asked only when the library's
// devices do not settle it.  kNone with the reason and the devices there are.
SoundChoice choose_sound_device(const std::string& wanted, bool input,
                                const std::vector<LibraryDevice>& devices,
                                const std::function<ServerDevices()>& ask_server,
                                std::string& error);

// The server's part of the device list: its sources for audio_in= and its
// sinks for audio_out=, one a line, the defaults marked.
std::string server_device_list(const ServerDevices& server);

}  // namespace host
