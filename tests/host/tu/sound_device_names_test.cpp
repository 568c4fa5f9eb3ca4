// Which device an audio_in= or audio_out= name means, among the sound
// library's devices and a sound server's sources and sinks, as a desktop
// with two null sinks ("radio", "other") and a USB card shows them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/tu/sound_device_names.h"
#include "host/tu/sound_server.h"

namespace {

using host::ServerDevices;
using host::SoundChoice;

const std::vector<host::LibraryDevice> kLibrary = {
    {0, "USB Audio CODEC: - (hw:1,0)", 2, 2},
    {1, "sysdefault", 0, 2},
    {2, "pulse", 32, 32},
    {3, "default", 32, 32},
};

ServerDevices desktop() {
  ServerDevices s;
  s.answered = true;
  s.sources = {{"radio.monitor", "Monitor of Radio", false},
               {"other.monitor", "Monitor of Other", false},
               {"alsa_input.usb-codec.analog-stereo", "USB Audio CODEC Analog Stereo", true}};
  s.sinks = {{"radio", "Radio", true}, {"other", "Other", false}};
  return s;
}

struct Case {
  const char* wanted;
  bool input;
  SoundChoice::Kind kind;
  int number;              // kLibrary
  const char* server;      // kServer
  const char* error_part;  // kNone: a piece of the reason
};

constexpr auto kLib = SoundChoice::Kind::kLibrary;
constexpr auto kSrv = SoundChoice::Kind::kServer;
constexpr auto kNone = SoundChoice::Kind::kNone;

TEST(SoundDeviceNames, ANameMeansOneDeviceOrSaysWhichThereAre) {
  const Case cases[] = {
      {"2", true, kLib, 2, "", ""},
      {"1", true, kNone, -1, "", "no sound input device number 1"},  // output only
      {"1", false, kLib, 1, "", ""},
      {"PULSE", true, kLib, 2, "", ""},  // the library's names, case aside
      {"radio.monitor", true, kSrv, -1, "radio.monitor", ""},
      {"radio", false, kSrv, -1, "radio", ""},
      {"radio", true, kSrv, -1, "radio.monitor", ""},  // the one source holding it
      {"Monitor of Other", true, kSrv, -1, "other.monitor", ""},
      {"radio.monitor", false, kNone, -1, "", "the sound server's sinks: radio, other"},
      // Part of a name that both kinds of device hold is no choice.
      {"usb", true, kNone, -1, "", "more than one sound input device"},
      {"monitor", true, kNone, -1, "", "more than one"},
      {"hw:1", true, kLib, 0, "", ""},
      {"nosuch", true, kNone, -1, "", "2 'pulse'"},
      {"", true, kNone, -1, "", "no sound input device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.wanted) + (c.input ? " in" : " out"));
    std::string error;
    const SoundChoice got = host::choose_sound_device(c.wanted, c.input, kLibrary, desktop, error);
    EXPECT_EQ(got.kind, c.kind) << error;
    if (c.kind == kLib) { EXPECT_EQ(got.number, c.number); }
    if (c.kind == kSrv) { EXPECT_EQ(got.server_name, c.server); }
    if (c.kind == kNone) { EXPECT_NE(error.find(c.error_part), std::string::npos) << error; }
  }
}

TEST(SoundDeviceNames, TheServerIsAskedOnlyWhenTheLibraryDoesNotSettleItAndMaySayNothing) {
  int asked = 0;
  const auto silent = [&asked] {
    ++asked;
    ServerDevices s;
    s.why = "Connection refused";
    return s;
  };
  std::string error;
  EXPECT_EQ(host::choose_sound_device("3", true, kLibrary, silent, error).number, 3);
  EXPECT_EQ(host::choose_sound_device("default", false, kLibrary, silent, error).number, 3);
  EXPECT_EQ(asked, 0);
  // A part of a library name still chooses with no server there.
  EXPECT_EQ(host::choose_sound_device("codec", true, kLibrary, silent, error).number, 0);
  EXPECT_EQ(host::choose_sound_device("radio.monitor", true, kLibrary, silent, error).kind, kNone);
  EXPECT_NE(error.find("no sound server answered: Connection refused"), std::string::npos) << error;
  EXPECT_EQ(asked, 2);
}

TEST(SoundDeviceNames, TheListShowsWhatToWriteAndTheDefaults) {
  const std::string list = host::server_device_list(desktop());
  EXPECT_NE(list.find("sources, for audio_in=NAME:\n    radio.monitor "), std::string::npos) << list;
  EXPECT_NE(list.find("alsa_input.usb-codec.analog-stereo  USB Audio CODEC Analog Stereo  (default)"),
            std::string::npos)
      << list;
  EXPECT_NE(list.find("sinks, for audio_out=NAME:\n    radio "), std::string::npos) << list;
  ServerDevices none;
  none.why = "Connection refused";
  EXPECT_EQ(host::server_device_list(none),
            "No sound server (PulseAudio or PipeWire) answered: Connection refused\n");
}

// ALSA's PulseAudio plugin takes the name as a quoted argument.
TEST(SoundDeviceNames, AServerNameReachesThePluginWhole) {
  EXPECT_EQ(host::server_alsa_device("radio.monitor"), "pulse:DEVICE=\"radio.monitor\"");
  EXPECT_EQ(host::server_alsa_device("a \"b\" c\\d,e"), "pulse:DEVICE=\"a \\\"b\\\" c\\\\d,e\"");
}

}  // namespace
