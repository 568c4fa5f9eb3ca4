#include "host/tu/audio_settings.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "host/host_settings.h"

namespace host {

namespace {

bool ends_with_nocase(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && strncasecmp(text.c_str() + text.size() - n, suffix, n) == 0;
}

void take_key(const std::string& line, AudioKeys& keys) {
  struct Key {
    const char* lower;
    const char* upper;
    std::optional<std::string> AudioKeys::*field;
  };
  static const Key kKeys[] = {
      {"audio_in", "AUDIO_IN", &AudioKeys::audio_in},
      {"audio_out", "AUDIO_OUT", &AudioKeys::audio_out},
      {"audio_rate", "AUDIO_RATE", &AudioKeys::audio_rate},
      {"mark", "MARK", &AudioKeys::mark},
      {"shift", "SHIFT", &AudioKeys::shift},
      {"reverse", "REVERSE", &AudioKeys::reverse},
      {"ptt", "PTT", &AudioKeys::ptt},
      {"afc", "AFC", &AudioKeys::afc},
      {"squelch", "SQUELCH", &AudioKeys::squelch},
      {"cat_speed", "CAT_SPEED", &AudioKeys::cat_speed},
      {"cat_ptt", "CAT_PTT", &AudioKeys::cat_ptt},
      {"audio_level", "AUDIO_LEVEL", &AudioKeys::audio_level},
      {"skim", "SKIM", &AudioKeys::skim},
      {"spots", "SPOTS", &AudioKeys::spots},
      {"spots_file", "SPOTS_FILE", &AudioKeys::spots_file},
      {"spots_call", "SPOTS_CALL", &AudioKeys::spots_call},
  };
  std::string value;
  for (const Key& key : kKeys) {
    if (outer_key_value(line, key.lower, key.upper, value)) {
      keys.*key.field = value;
      return;
    }
  }
}

bool parse_hertz(const std::string& text, int& out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v < 1 || v > 100000) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

modem::DemodulatorOptions receiver_options(bool afc, int squelch) {
  modem::DemodulatorOptions options;
  options.afc = afc;
  modem::set_squelch_step(options, squelch);
  return options;
}

AudioKeys parse_audio_keys(std::istream& in) {
  AudioKeys keys;
  for_each_outer_line(in, [&keys](const std::string& line) { take_key(line, keys); });
  return keys;
}

AudioKeys read_audio_keys(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return parse_audio_keys(in);
}

bool parse_audio_end(const std::string& text, AudioEnd& out, std::string& error) {
  if (text.empty()) {
    error = "needs a sound device or a file";
    return false;
  }
  if (text == "-") {
    error = "standard input and output belong to the terminal; use a file or a named pipe";
    return false;
  }
  struct stat st{};
  if (text.find('/') != std::string::npos || ends_with_nocase(text, ".wav") ||
      ends_with_nocase(text, ".raw") || stat(text.c_str(), &st) == 0) {
    out = AudioEnd{AudioEnd::Kind::kFile, text};
  } else if (text == "default") {
    out = AudioEnd{AudioEnd::Kind::kDefaultDevice, {}};
  } else {
    out = AudioEnd{AudioEnd::Kind::kDevice, text};
  }
  return true;
}

float AudioSettings::amplitude() const { return static_cast<float>(std::pow(10.0, level_db / 20.0)); }

bool make_audio_settings(const AudioKeys& keys, AudioSettings& out, std::string& error) {
  AudioSettings s;
  if (keys.audio_in && !parse_audio_end(*keys.audio_in, s.input, error)) {
    error = "audio_in=" + *keys.audio_in + ": " + error;
    return false;
  }
  if (keys.audio_out && !parse_audio_end(*keys.audio_out, s.output, error)) {
    error = "audio_out=" + *keys.audio_out + ": " + error;
    return false;
  }
  if (keys.audio_rate) {
    int rate = 0;
    if (!parse_hertz(*keys.audio_rate, rate) ||
        (rate != 8000 && rate != 11025 && rate != 22050 && rate != 44100 && rate != 48000)) {
      error = "audio_rate=" + *keys.audio_rate + ": use 8000, 11025, 22050, 44100 or 48000";
      return false;
    }
    s.rate = rate;
  }
  if (keys.mark && !parse_hertz(*keys.mark, s.tones.mark_hz)) {
    error = "mark=" + *keys.mark + ": the mark tone in hertz, as in mark=2125";
    return false;
  }
  if (keys.shift && !parse_hertz(*keys.shift, s.tones.shift_hz)) {
    error = "shift=" + *keys.shift + ": the shift in hertz, as in shift=170";
    return false;
  }
  if (keys.reverse) {
    if (*keys.reverse == "on") {
      s.tones.reverse = true;
    } else if (*keys.reverse == "off") {
      s.tones.reverse = false;
    } else {
      error = "reverse=" + *keys.reverse + ": use reverse=on (mark is the upper tone) or reverse=off";
      return false;
    }
  }
  if (keys.afc) {
    if (*keys.afc != "on" && *keys.afc != "off") {
      error = "afc=" + *keys.afc + ": use afc=on (follow a signal off the set tones) or afc=off";
      return false;
    }
    s.afc = *keys.afc == "on";
  }
  if (keys.squelch) {
    const std::string& v = *keys.squelch;
    if (v.size() != 1 || v[0] < '0' || v[0] >= '0' + kSquelchSteps) {
      error = "squelch=" + v + ": a step from 0 (off) to 9";
      return false;
    }
    s.squelch = v[0] - '0';
  }
  s.tones.sample_rate = s.rate;
  if (const char* why = modem::settings_problem(s.tones)) {
    error = "mark=" + std::to_string(s.tones.mark_hz) + ", shift=" +
            std::to_string(s.tones.shift_hz) + " at " + std::to_string(s.rate) + " Hz: " + why;
    return false;
  }
  if (keys.ptt && !parse_ptt_setting(*keys.ptt, s.ptt, error)) return false;
  if ((keys.cat_speed || keys.cat_ptt) && s.ptt.kind != PttKind::kCat) {
    error = (keys.cat_speed ? "cat_speed=" + *keys.cat_speed : "cat_ptt=" + *keys.cat_ptt) +
            " is for a radio keyed through CAT: set ptt=cat:MODEL:PORT as well";
    return false;
  }
  if (keys.cat_speed && !parse_cat_speed(*keys.cat_speed, s.ptt.serial_speed, error)) return false;
  if (keys.cat_ptt && !parse_cat_keying(*keys.cat_ptt, s.ptt.cat_keying, error)) return false;
  if (keys.audio_level) {
    char* end = nullptr;
    const double db = std::strtod(keys.audio_level->c_str(), &end);
    if (keys.audio_level->empty() || *end != '\0' || !(db <= 0.0 && db >= kLowestAudioLevelDb)) {
      error = "audio_level=" + *keys.audio_level +
              ": the transmitted level in dB below full scale, from 0 to -60, as in audio_level=-6";
      return false;
    }
    s.level_db = db;
  }
  if (!make_skim_settings(keys.skim, keys.spots, keys.spots_file, keys.spots_call, s.skim, error)) return false;
  out = s;
  return true;
}

}  // namespace host
