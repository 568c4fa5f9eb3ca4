// The settings of the software terminal unit (port=afsk): keys at the outer
// level of kenbey.cfg, which the station's own reader passes over.
//
//   audio_in=SOURCE    received audio: a sound device (name or number) or a
//                      file (WAV, or raw signed 16-bit little-endian mono);
//                      a named pipe works, e.g. fed by an SDR program
//   audio_out=SINK     transmitted audio: a sound device or a file, the same
//   audio_rate=HZ      8000, 11025, 22050, 44100 or 48000 (default 48000):
//                      the sound devices' rate and a raw file's
//   mark=HZ            the mark tone (default 2125)
//   shift=HZ           space = mark + shift (default 170)
//   reverse=on|off     mark and space swapped (default off)
//   afc=on|off         the receiver follows a signal off the set tones
//                      (default on)
//   squelch=0..9       how clear a signal must be to print: 0 prints
//                      whatever the receiver finds, 9 only a strong signal
//                      (default 3)
//   ptt=HOW            rts:PATH, dtr:PATH, cat:MODEL:PATH or none (default)
//   cat_speed=BAUD     with ptt=cat: the CAT port's speed (default the model's)
//   cat_ptt=HOW        with ptt=cat: cat (default), data, rts or dtr
//   audio_level=DB     the transmitted tones' level in dB below full scale
//                      (default -6)
//   skim=N, spots=[HOST:]PORT, spots_file=PATH, spots_call=CALL
//                      the skimmer (host/tu/skimmer_feed.h)
//
// A value names a file when it holds a "/", ends in .wav or .raw, or names
// something that exists; otherwise a sound device: "default", a device
// number, (part of) a device's name, or a sound server's source or sink by
// its name or description (audio_in=radio.monitor).  "-" is refused: the
// terminal has standard input and output.
#pragma once

#include <istream>
#include <optional>
#include <string>

#include "host/tu/ptt.h"
#include "host/tu/skimmer_feed.h"
#include "modem/demodulator.h"
#include "modem/modem_settings.h"

namespace host {

// The keys as written (later lines win); checked by make_audio_settings.
struct AudioKeys {
  std::optional<std::string> audio_in, audio_out, audio_rate, mark, shift, reverse, ptt;
  std::optional<std::string> afc, squelch, cat_speed, cat_ptt, audio_level;
  std::optional<std::string> skim, spots, spots_file, spots_call;
};

// Reads the outer level of the configuration text as the host settings are
// read: lines outside the automatic-CQ and colour blocks, a key in lower or
// upper case at the start of the line, blanks, "=", the value (blanks around
// it dropped).
AudioKeys parse_audio_keys(std::istream& in);
// The same from a file; a missing file gives no keys.
AudioKeys read_audio_keys(const std::string& path);

// One end of the audio.
struct AudioEnd {
  enum class Kind { kDefaultDevice, kDevice, kFile };
  Kind kind = Kind::kDefaultDevice;
  std::string name;  // the device's number or name, or the file's path
};

// The receiver's squelch steps (squelch=): 0 is off; the receiver's own rule.
constexpr int kSquelchSteps = modem::kSquelchSteps;
constexpr int kDefaultSquelch = modem::kDefaultSquelchStep;

struct AudioSettings {
  AudioEnd input, output;
  int rate = 48000;
  modem::ModemSettings tones;  // mark, shift, reverse; each end sets its own rate
  bool afc = true;
  int squelch = kDefaultSquelch;
  PttSetting ptt;
  double level_db = -6.0;  // the tones' peak level, dBFS
  SkimSettings skim;

  // The tones' amplitude (1.0 is full scale).
  float amplitude() const;
};

// The receiver's options for afc= and squelch=.
modem::DemodulatorOptions receiver_options(bool afc, int squelch);

constexpr double kLowestAudioLevelDb = -60.0;

// Where an audio_in= or audio_out= value points.
bool parse_audio_end(const std::string& text, AudioEnd& out, std::string& error);

// The keys checked; false with what is wrong, naming the key and value.
bool make_audio_settings(const AudioKeys& keys, AudioSettings& out, std::string& error);

}  // namespace host
