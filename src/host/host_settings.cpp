#include "host/host_settings.h"

#include <cstring>
#include <fstream>

#include "host/lines/tcp_line.h"

namespace host {

namespace {

constexpr const char kLineChoices[] =
    "use null (no line), serial:PATH (a serial port or pseudo-terminal), "
    "tcp:HOST:PORT or listen:[ADDRESS:]PORT (another station over the network), "
    "afsk (the software terminal unit: a sound card or audio files)";

// The station's reader takes lines in pieces of at most 127 characters.
constexpr size_t kPieceLength = 127;

bool starts_with(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}


}  // namespace

bool parse_line_spec(const std::string& text, LineSpec& out, std::string& error) {
  if (text == "null") {
    out = LineSpec{};
    return true;
  }
  if (starts_with(text, "serial:")) {
    std::string path = text.substr(std::strlen("serial:"));
    if (path.empty()) {
      error = "the line 'serial:' needs the device, as in serial:/dev/ttyUSB0";
      return false;
    }
    out.kind = LineKind::kSerial;
    out.path = path;
    return true;
  }
  if (is_tcp_setting(text)) {
    if (!check_tcp_setting(text, error)) return false;
    out = LineSpec{};
    out.kind = LineKind::kTcp;
    out.setting = text;
    return true;
  }
  if (text == "afsk") {
    out = LineSpec{};
    out.kind = LineKind::kAfsk;
    return true;
  }
  error = "unknown line '" + text + "'; " + kLineChoices;
  return false;
}

bool parse_cs_mode(const std::string& text, CsMode& out, std::string& error) {
  if (text == "line") {
    out = CsMode::kLine;
    return true;
  }
  if (text == "on") {
    out = CsMode::kOn;
    return true;
  }
  error = "unknown setting cs=" + text + "; use cs=line (CS follows CTS) or cs=on (always on)";
  return false;
}

bool parse_options(int argc, char** argv, Options& out, std::string& error) {
  out = Options{};
  out.station_argv.push_back(argc > 0 ? argv[0] : const_cast<char*>("kenbey"));
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (options_ended || !starts_with(arg, "--")) {
      out.station_argv.push_back(argv[i]);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
    } else if (arg == "--help") {
      out.help = true;
    } else if (arg == "--version") {
      out.version = true;
    } else if (arg == "--list-audio") {
      out.list_audio = true;
    } else if (arg == "--no-sound") {
      out.sound = false;
    } else if (starts_with(arg, "--port=")) {
      out.port = arg.substr(std::strlen("--port="));
    } else if (arg == "--port") {
      error = "--port needs a line, as in --port=serial:/dev/ttyUSB0";
      return false;
    } else {
      error = "unknown option '" + arg + "' (kenbey --help lists the options)";
      return false;
    }
  }
  return true;
}

bool outer_key_value(const std::string& line, const char* lower, const char* upper,
                     std::string& value) {
  if (!starts_with(line, lower) && !starts_with(line, upper)) return false;
  size_t at = std::strlen(lower);
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (at >= line.size() || line[at] != '=') return false;
  value = trimmed(line.substr(at + 1));
  return true;
}

void for_each_outer_line(std::istream& in, const std::function<void(const std::string&)>& take) {
  bool in_block = false;
  std::string whole;
  while (std::getline(in, whole)) {
    if (!whole.empty() && whole.back() == '\r') whole.pop_back();
    for (size_t at = 0; at == 0 || at < whole.size(); at += kPieceLength) {
      std::string line = whole.substr(at, kPieceLength);
      if (in_block) {
        if (starts_with(line, ";")) in_block = false;
      } else if (starts_with(line, "autocq") || starts_with(line, "AUTOCQ") ||
                 starts_with(line, "crtmode") || starts_with(line, "CRTMODE")) {
        in_block = true;
      } else {
        take(line);
      }
      if (whole.empty()) break;
    }
  }
}

FileSettings parse_host_settings(std::istream& in) {
  FileSettings settings;
  for_each_outer_line(in, [&settings](const std::string& line) {
    std::string value;
    if (outer_key_value(line, "port", "PORT", value)) settings.port = value;
    else if (outer_key_value(line, "cs", "CS", value)) settings.cs = value;
  });
  return settings;
}

FileSettings read_host_settings(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return parse_host_settings(in);
}

std::string usage_text() {
  return "Usage: kenbey [OPTION]... CALL [MESSAGE-FILE [MORSE-SPEED]]\n"
         "KENBEY, a radioteletype (RTTY) terminal for an amateur radio station.\n"
         "\n"
         "  CALL          your call sign\n"
         "  MESSAGE-FILE  the message file (*.rty) to propose on the selection screen\n"
         "  MORSE-SPEED   length of the Morse prompts' unit: 5 unless given, 0 silent\n"
         "\n"
         "Options:\n"
         "  --port=LINE   the line to the terminal unit (wins over port= in kenbey.cfg):\n"
         "                  null         no line: codes go nowhere, nothing arrives\n"
         "                               (the default)\n"
         "                  serial:PATH  a serial port or a pseudo-terminal,\n"
         "                               e.g. serial:/dev/ttyUSB0\n"
         "                  tcp:HOST:PORT           call a station that listens\n"
         "                  listen:[ADDRESS:]PORT   wait for a station to call\n"
         "                               (on 127.0.0.1 unless ADDRESS is given)\n"
         "                  afsk         the software terminal unit: RTTY tones on a\n"
         "                               sound card or audio files (keys below)\n"
         "  --no-sound    keep the speaker silent\n"
         "  --list-audio  list the sound devices by number and name, and exit\n"
         "  --help        show this text and exit\n"
         "  --version     show the version and exit\n"
         "\n"
         "Host settings in kenbey.cfg (current directory), outside its blocks:\n"
         "  port=LINE     as --port\n"
         "  cs=on         CS always on, for cables without a CTS wire\n"
         "  cs=line       CS follows CTS (the default)\n"
         "  audio_in=, audio_out=, audio_rate=, mark=, shift=, reverse=, ptt=\n"
         "                the afsk line's sound devices or files, tones and PTT\n"
         "                (see kenbey(1)); audio_out= writes only to a named pipe, a\n"
         "                device, or a file whose name ends in .wav or .raw\n"
         "  audio_level=DB  the transmitted level in dB below full scale (-6)\n"
         "  cat_speed=BAUD, cat_ptt=cat|data|rts|dtr\n"
         "                with ptt=cat:MODEL:PORT: the CAT port's speed, how it keys\n"
         "  Messages of the sound libraries and hamlib go to kenbey.err.\n"
         "\n"
         "Exit status: 0 normal end; 1 usage error or no log refused;\n"
         "2 a host option, setting or line that cannot be used, or no terminal;\n"
         "3 a fatal error of the host; 128 + n after signal n.\n";
}

}  // namespace host
