// The keys of the software terminal unit in kenbey.cfg as the host settings
// read them, and the PTT they open.
#include "host/host_settings.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "host/tu/ptt.h"
#include "support/harness.h"

namespace {

using host::AudioEnd;
using host::AudioKeys;
using host::AudioSettings;
using host::PttKind;
using host::PttSetting;

// Each rule has a line in the text that would break a simple key=value split. The blank and
// carriage return after /tmp/rx.raw must be dropped, an all-capitals key counts like a lower-case
// one, and the ptt=none between crtmode=0 and its semicolon must not replace the outer rts value.
TEST(AudioKeys, AreReadAtTheOuterLevelOnlyInEitherCase) {
  std::istringstream in(
      "audio_in = /tmp/rx.raw \r\n"
      "AUDIO_OUT=tx.wav\n"
      "autocq=1\n"
      "mark=1275\n"          // inside the automatic-CQ block: the station's
      ";\n"
      "audio_rate=8000\n"
      "Mark=1000\n"          // mixed case is not a key
      "shift = 850\n"
      "reverse=on\n"
      "ptt=rts:/dev/ttyUSB0\n"
      "markx=3\n"
      "crtmode=0\n"
      "ptt=none\n"
      ";\n"
      "spots_file=spots.txt\n"   // not spots= with a tail
      "SKIM=8\n");
  AudioKeys keys = host::parse_audio_keys(in);
  EXPECT_EQ(keys.spots_file, "spots.txt");
  EXPECT_FALSE(keys.spots.has_value());
  EXPECT_EQ(keys.skim, "8");
  EXPECT_EQ(keys.audio_in, "/tmp/rx.raw");
  EXPECT_EQ(keys.audio_out, "tx.wav");
  EXPECT_EQ(keys.audio_rate, "8000");
  // Two lines could have set this and neither may: 1275 stands inside a block and Mark is in mixed
  // case. Likewise markx=3 must not pass for mark with a tail.
  EXPECT_FALSE(keys.mark.has_value());
  EXPECT_EQ(keys.shift, "850");
  EXPECT_EQ(keys.reverse, "on");
  EXPECT_EQ(keys.ptt, "rts:/dev/ttyUSB0");
}

TEST(AudioSettings, ValuesAreCheckedAndNamedWhenWrong) {
  AudioSettings s;
  std::string error;
  // Keys left unset are not errors; each falls back to its default. The checks below pin those
  // defaults, so changing one changes what a station with an empty configuration gets.
  ASSERT_TRUE(host::make_audio_settings({}, s, error)) << error;
  EXPECT_EQ(s.input.kind, AudioEnd::Kind::kDefaultDevice);
  EXPECT_EQ(s.output.kind, AudioEnd::Kind::kDefaultDevice);
  EXPECT_EQ(s.rate, 48000);
  EXPECT_EQ(s.tones.mark_hz, 2125);
  EXPECT_EQ(s.tones.shift_hz, 170);
  EXPECT_FALSE(s.tones.reverse);
  EXPECT_EQ(s.ptt.kind, PttKind::kNone);
  // The level in dB becomes a factor as 10^(dB/20): -6 gives 10^-0.3, about 0.501.
  EXPECT_NEAR(s.amplitude(), 0.501, 0.001) << "-6 dBFS unless set";
  EXPECT_EQ(s.skim.channels, 16);
  EXPECT_EQ(s.skim.spots, "");
  EXPECT_EQ(s.skim.spots_file, "");
  EXPECT_EQ(s.skim.spotter, "NOCALL");
  {
    // The same s is filled again, so 16 channels turning into 0 shows that a given value replaces
    // the earlier one. Zero is a valid count, meaning off, and the call sign comes out in
    // capitals.
    AudioKeys skim;
    skim.skim = "0";
    skim.spots = "0.0.0.0:7300";
    skim.spots_file = "/tmp/spots.txt";
    skim.spots_call = "qa2bbb";
    ASSERT_TRUE(host::make_audio_settings(skim, s, error)) << error;
    EXPECT_EQ(s.skim.channels, 0);
    EXPECT_EQ(s.skim.spots, "0.0.0.0:7300");
    EXPECT_EQ(s.skim.spots_file, "/tmp/spots.txt");
    EXPECT_EQ(s.skim.spotter, "QA2BBB");
  }

  AudioKeys good;
  good.audio_rate = "11025";
  good.mark = "1275";
  good.shift = "200";
  good.reverse = "on";
  // Only the first two colons separate fields. The port keeps its own colon, so this gives model 2
  // and path localhost:4532.
  good.ptt = "cat:2:localhost:4532";
  good.cat_speed = "38400";
  good.cat_ptt = "data";
  good.audio_level = "-12.5";
  error.clear();
  // A build without hamlib has to refuse the cat setting, so failure is allowed here, but only for
  // that reason. In such a build the other values set above go unchecked.
  if (host::make_audio_settings(good, s, error)) {
    EXPECT_EQ(s.rate, 11025);
    EXPECT_EQ(s.tones.mark_hz, 1275);
    EXPECT_EQ(s.tones.shift_hz, 200);
    EXPECT_TRUE(s.tones.reverse);
    EXPECT_EQ(s.ptt.kind, PttKind::kCat);
    EXPECT_EQ(s.ptt.model, 2);
    EXPECT_EQ(s.ptt.path, "localhost:4532");
    EXPECT_EQ(s.ptt.serial_speed, 38400);
    EXPECT_EQ(s.ptt.cat_keying, host::CatKeying::kDataCommand);
    EXPECT_NEAR(s.amplitude(), 0.2371, 0.0001);  // -12.5 dBFS
  } else {
    EXPECT_NE(error.find("no hamlib"), std::string::npos) << error;
  }
  // Rates come from a fixed set, not a range: 12000 lies between the accepted 11025 and 16000, yet
  // the table below expects it to be refused.
  for (const char* rate : {"8000", "16000", "22050", "44100", "96000"}) {
    AudioKeys keys;
    keys.audio_rate = rate;
    EXPECT_TRUE(host::make_audio_settings(keys, s, error)) << rate << ": " << error;
    EXPECT_EQ(s.rate, std::atoi(rate));
  }

  struct Case {
    // A pointer to member lets a row name the key it spoils, so one loop serves keys of every
    // kind.
    std::optional<std::string> AudioKeys::*key;
    const char* value;
    const char* error_part;
  } cases[] = {
      {&AudioKeys::audio_rate, "12000", "audio_rate=12000: use 8000"},
      {&AudioKeys::audio_rate, "48k", "audio_rate=48k"},
      {&AudioKeys::mark, "abc", "mark=abc"},
      {&AudioKeys::mark, "100", "tones must be at 300 Hz or above"},
      {&AudioKeys::mark, "3900", "tones too high"},   // at 8000 Hz below
      {&AudioKeys::shift, "5000", "shift must be between"},
      {&AudioKeys::reverse, "yes", "reverse=yes: use reverse=on"},
      {&AudioKeys::audio_in, "-", "audio_in=-: standard input and output belong to the terminal"},
      {&AudioKeys::audio_out, "-", "audio_out=-"},
      {&AudioKeys::ptt, "gpio:4", "unknown setting ptt=gpio:4"},
      {&AudioKeys::cat_speed, "38400", "cat_speed=38400 is for a radio keyed through CAT"},
      {&AudioKeys::cat_ptt, "rts", "set ptt=cat:MODEL:PORT"},
      {&AudioKeys::audio_level, "3", "audio_level=3: the transmitted level in dB below full scale"},
      {&AudioKeys::audio_level, "-70", "from 0 to -60"},
      {&AudioKeys::audio_level, "loud", "audio_level=loud"},
      {&AudioKeys::skim, "33", "skim=33: how many signals the skimmer follows, from 0 (off) to 32"},
      {&AudioKeys::skim, "-1", "skim=-1"},
      {&AudioKeys::skim, "", "skim="},
      {&AudioKeys::spots, "localhost", "spots=localhost: the port must be a number"},
      {&AudioKeys::spots, "0", "spots=0"},
      {&AudioKeys::spots_file, "", "spots_file= needs a file name"},
      {&AudioKeys::spots_call, "5NN", "spots_call=5NN: a call sign"},
  };
  for (const Case& c : cases) {
    // Fresh keys for each row leave a single setting to blame for the refusal.
    AudioKeys keys;
    // Set before the row's own value, so that the audio_rate rows can overwrite it. The low rate
    // matters to mark=3900: with the default shift of 170 the sum is 4070, above 4000 Hz, half the
    // rate.
    keys.audio_rate = "8000";
    keys.*c.key = c.value;
    error.clear();
    EXPECT_FALSE(host::make_audio_settings(keys, s, error)) << c.value;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
  }
}

TEST(AudioSettings, WordsAreReadInAnyCaseAndNamesKeepTheirs) {
  AudioKeys keys;
  keys.reverse = "ON";
  keys.afc = "Off";
  keys.audio_in = "DEFAULT";
  keys.ptt = "RTS:/dev/ttyUSB0";
  AudioSettings s;
  std::string error;
  ASSERT_TRUE(host::make_audio_settings(keys, s, error)) << error;
  EXPECT_TRUE(s.tones.reverse);
  EXPECT_FALSE(s.afc);
  EXPECT_EQ(s.input.kind, AudioEnd::Kind::kDefaultDevice);
  EXPECT_EQ(s.ptt.kind, PttKind::kRts);
  EXPECT_EQ(s.ptt.path, "/dev/ttyUSB0");
  // Starting over drops the reverse, afc and audio_in values, so the second half rests on the CAT
  // keys alone. The word Cat may be in any case, while LocalHost must come through as typed.
  keys = AudioKeys{};
  keys.ptt = "Cat:2:LocalHost:4532";
  keys.cat_ptt = "DATA";
  error.clear();
  if (host::make_audio_settings(keys, s, error)) {
    EXPECT_EQ(s.ptt.kind, PttKind::kCat);
    EXPECT_EQ(s.ptt.path, "LocalHost:4532");
    EXPECT_EQ(s.ptt.cat_keying, host::CatKeying::kDataCommand);
  } else {
    EXPECT_NE(error.find("no hamlib"), std::string::npos) << error;
  }
  for (const char* none : {"NONE", "None"}) {
    PttSetting ptt;
    EXPECT_TRUE(host::parse_ptt_setting(none, ptt, error) && ptt.kind == PttKind::kNone) << none;
  }
}

TEST(AudioEnd, FilesAreToldFromDevices) {
  // Must stay in scope through the loop, because the relative names are looked up in it. Only
  // recording is created: rx.wav and rx.raw have to be known by their endings and ./sdr by its
  // slash, while a bare name with no such file, like USB Audio CODEC, is a device.
  kenbey_test::TempDirectory dir;  // the working directory
  { std::ofstream("recording") << ""; }
  struct Case {
    const char* text;
    AudioEnd::Kind kind;
    const char* name;
  } cases[] = {
      {"rx.wav", AudioEnd::Kind::kFile, "rx.wav"},
      {"TX.WAV", AudioEnd::Kind::kFile, "TX.WAV"},
      {"rx.raw", AudioEnd::Kind::kFile, "rx.raw"},
      {"./sdr", AudioEnd::Kind::kFile, "./sdr"},
      {"/tmp/sdr-pipe", AudioEnd::Kind::kFile, "/tmp/sdr-pipe"},
      {"recording", AudioEnd::Kind::kFile, "recording"},  // it exists
      {"default", AudioEnd::Kind::kDefaultDevice, ""},
      {"3", AudioEnd::Kind::kDevice, "3"},
      {"USB Audio CODEC", AudioEnd::Kind::kDevice, "USB Audio CODEC"},
  };
  for (const Case& c : cases) {
    AudioEnd end;
    std::string error;
    ASSERT_TRUE(host::parse_audio_end(c.text, end, error)) << c.text << ": " << error;
    EXPECT_EQ(end.kind, c.kind) << c.text;
    EXPECT_EQ(end.name, c.name) << c.text;
  }
}

TEST(PttSetting, FormsAndErrors) {
  struct Case {
    const char* text;
    bool ok;
    PttKind kind;
    // Holds the expected path in rows that parse, and a part of the error text in rows that are
    // refused.
    const char* path_or_error;
    int model;
  } cases[] = {
      {"none", true, PttKind::kNone, "", 0},
      {"rts:/dev/ttyUSB0", true, PttKind::kRts, "/dev/ttyUSB0", 0},
      {"dtr:/dev/ttyS0", true, PttKind::kDtr, "/dev/ttyS0", 0},
      {"rts:", false, PttKind::kNone, "needs the serial device", 0},
      {"cat:x:/dev/ttyUSB0", false, PttKind::kNone, "needs a hamlib model number", 0},
      {"cat:3073", false, PttKind::kNone, "needs the radio's port", 0},
      {"cat:3073:", false, PttKind::kNone, "needs the radio's port", 0},
      {"vox", false, PttKind::kNone, "use rts:PATH or dtr:PATH", 0},
  };
  for (const Case& c : cases) {
    PttSetting setting;
    std::string error;
    EXPECT_EQ(host::parse_ptt_setting(c.text, setting, error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(setting.kind, c.kind) << c.text;
      EXPECT_EQ(setting.path, c.path_or_error) << c.text;
    } else {
      EXPECT_NE(error.find(c.path_or_error), std::string::npos) << c.text << ": " << error;
    }
  }
}

TEST(Ptt, SerialLineOnAPortWithoutModemControlIsRefused) {
  int master = -1, slave = -1;
  char name[256];
  // A pseudo-terminal opens by name like a serial port but has no modem control lines, so the
  // refusal comes from the missing line and not from the open. openpty takes no length for the
  // name, so the buffer must have room for the whole path.
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  std::string error;
  EXPECT_FALSE(host::open_ptt(PttSetting{PttKind::kRts, name, 0}, error));
  EXPECT_NE(error.find("has no RTS line"), std::string::npos) << error;
  error.clear();
  // This one fails a step earlier, at opening the path, and the error must name that path.
  EXPECT_FALSE(host::open_ptt(PttSetting{PttKind::kDtr, "/nonexistent/tty", 0}, error));
  EXPECT_NE(error.find("cannot open /nonexistent/tty"), std::string::npos) << error;
  // Both ends stay open until now, since the slave's path is of use only while the master lives.
  close(master);
  close(slave);
}

TEST(Ptt, CatKeysHamlibsDummyRadio) {
  PttSetting setting;
  std::string error;
  // Model 1 is hamlib's built-in dummy, which needs no real port, so /dev/null will do. A build
  // that cannot parse a cat setting skips the test and gives the parser's reason.
  if (!host::parse_ptt_setting("cat:1:/dev/null", setting, error)) GTEST_SKIP() << error;
  auto ptt = host::open_ptt(setting, error);
  ASSERT_TRUE(ptt) << error;
  // True means the request was taken, not that the radio has already keyed: a CAT radio is keyed
  // on a worker thread, and set returns without waiting for it.
  EXPECT_TRUE(ptt->set(true, error)) << error;
  EXPECT_TRUE(ptt->set(false, error)) << error;
  error.clear();
  // The fields are kind, path and model. Building the setting directly bypasses the parser, so the
  // unknown model has to be caught by open_ptt itself.
  EXPECT_FALSE(host::open_ptt(PttSetting{PttKind::kCat, "/dev/null", 999999}, error));
  EXPECT_NE(error.find("no radio model 999999"), std::string::npos) << error;
}

}  // namespace
