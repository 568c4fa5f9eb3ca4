/*
 * Turns the command line and the settings file into one checked Settings, and holds the help text.
 * The file is cut into pieces, the lines outside its blocks give raw optional strings by key, and
 * separate parsers then check these and fill typed values. A parser that refuses its text returns
 * false with a message in error, to which callers may add the key, the option or the file's name.
 * SettingsFile::find() must have found the file before read() hands its contents on. The audio
 * keys take a second pass over the file, made only when the afsk line is chosen.
 */
#include "host/host_settings.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <iterator>
#include <streambuf>
#include <utility>

#include "modem/spots.h"
#include "pc98/dos.h"

namespace host {

namespace {

constexpr const char kPttChoices[] =
    "use rts:PATH or dtr:PATH (a line of a serial port), cat:MODEL:PATH (the radio's CAT "
    "interface through hamlib) or none (VOX)";

// The sizes are compared first, because text.size() - n is unsigned and would wrap for a text
// shorter than the suffix. For "TONE.WAV" and ".wav" the last four characters are compared and
// match.
bool ends_with_nocase(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && strncasecmp(text.c_str() + text.size() - n, suffix, n) == 0;
}

// Stores the value as raw text; a line with some other key changes nothing. A key given twice
// keeps its last value, since the field is overwritten. "mark=" with nothing behind it sets an
// empty string, not an unset field, so make_audio_settings refuses it instead of using the
// default.
void take_key(const std::string& line, AudioKeys& keys) {
  struct Key {
    const char* lower;
    const char* upper;
    std::optional<std::string> AudioKeys::*field;
  };
  // The order of the rows does not matter, although "spots" also begins "spots_file":
  // outer_key_value wants '=' after the key, with only blanks between. Both spellings in a row
  // must have the same length, as the length of the first serves for both.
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

// Takes a whole decimal number from 1 to 100000 and leaves out alone otherwise. strtol stops at
// the first character it cannot use, so with "2125Hz" end points at the H and the text is refused;
// errno catches a number too large for a long.
bool parse_hertz(const std::string& text, int& out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v < 1 || v > 100000) return false;
  out = static_cast<int>(v);
  return true;
}


constexpr const char* kUsageLine = "Usage: kenbey [OPTION]... CALL [MESSAGE-FILE [MORSE-SPEED]]";

constexpr const char kLineChoices[] =
    "use null (no line), serial:PATH (a serial port or pseudo-terminal), "
    "tcp:HOST:PORT or listen:[ADDRESS:]PORT (another station over the network), "
    "afsk (the software terminal unit: a sound card or audio files)";

// The station's reader takes lines in pieces of at most 127 characters
// (fgets into its 128-byte line), the line end counted as one.
constexpr size_t kPieceLength = 127;

// "HOST:PORT", "[V6]:PORT" or, where a host may be left out, "PORT".
bool split_host_port(const std::string& text, bool host_optional, std::string& host,
                     std::string& port, std::string& error) {
  // Brackets let an IPv6 address keep its own colons: in "[::1]:7300" the ']' is at index 4, so
  // the host is "::1" and the port starts at index 6. The port is only cut out here; parse_port
  // judges it.
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      error = "expected [ADDRESS]:PORT";
      return false;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    return true;
  }
  // The last colon divides host from port. Text without one, such as "7300", is a port alone where
  // the host is optional, and the host is then returned empty for the caller to fill in.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    if (!host_optional) {
      error = "expected HOST:PORT";
      return false;
    }
    host.clear();
    port = text;
    return true;
  }
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  if (host.empty() && !host_optional) {
    error = "no host given";
    return false;
  }
  return true;
}

// With allow_zero port 0 passes too. At most five digits reach stol, so it cannot throw; other
// text becomes -1, which is below both lower bounds. "65536" passes the digit test and fails on
// the range.
bool parse_port(const std::string& text, bool allow_zero, std::string& error) {
  bool digits = !text.empty() && text.size() <= 5;
  for (char c : text)
    if (c < '0' || c > '9') digits = false;
  long value = digits ? std::stol(text) : -1;
  if (value < (allow_zero ? 0 : 1) || value > 65535) {
    error = "bad port \"" + text + "\" (1 to 65535)";
    return false;
  }
  return true;
}

// A '\r' without a newline right behind it stays in a piece's text, so it is stripped here along
// with the blanks. Text of nothing but blanks gives an empty string.
std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// A file of the machine's disk as an input stream, read in blocks.
class DiskFileBuffer : public std::streambuf {
 public:
  // Borrows the disk and the open file; SettingsFile::read closes the file once the stream is done
  // with.
  DiskFileBuffer(pc98::Disk& disk, int file) : disk_(disk), file_(file) {}

 protected:
  int_type underflow() override {
    int n = disk_.read(file_, block_, sizeof block_);
    // A failed read looks like the end of the file to the stream, so the settings read up to that
    // point still count.
    if (n <= 0) return traits_type::eof();
    setg(block_, block_, block_ + n);
    // to_int_type keeps a byte of 0xFF apart from eof(), which a plain signed char would be taken
    // for.
    return traits_type::to_int_type(block_[0]);
  }

 private:
  pc98::Disk& disk_;
  int file_;
  char block_[4096];
};

}  // namespace

// Changes A to Z only and asks no locale, so the bytes of UTF-8 text pass through unchanged.
std::string lower_case(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Lowers the text up to its first colon, because a path behind it may depend on case:
// "SERIAL:/dev/ttyUSB0" becomes "serial:/dev/ttyUSB0". Without a colon the whole text is lowered,
// so "AFSK" becomes "afsk".
std::string with_lower_case_kind(const std::string& text) {
  size_t colon = text.find(':');
  return lower_case(text.substr(0, colon)) + (colon == std::string::npos ? "" : text.substr(colon));
}

// Returns a message only when the name exists but is no regular file; found_ tells whether there
// is something to read. It is cleared first, so a repeated call does not keep an earlier answer.
std::string SettingsFile::find() {
  found_ = false;
  name_ = pc98::dos_find_name(disk_, kName);
  pc98::DiskEntry entry;
  if (!disk_.path_info(name_, entry)) return {};   // none: the defaults, silently
  if (entry.kind != pc98::DiskEntry::kRegular)
    return name_ + ": not a regular file, passed over";
  found_ = true;
  return {};
}

// The reader is not called when the file was not found or cannot be opened, so callers must give
// their results defaults beforehand. The stream exists only during the call and must not be kept.
void SettingsFile::read(const std::function<void(std::istream&)>& reader) const {
  if (!found_) return;
  int file = disk_.open(name_, pc98::Disk::kRead);   // refuses anything but a regular file
  if (file < 0) return;
  DiskFileBuffer buffer(disk_, file);
  std::istream in(&buffer);
  reader(in);
  disk_.close(file);
}

// Fills out as it goes, so a refused setting can leave it partly filled. The kind must already be
// in lower case; parse_line_setting sees to that.
bool parse_tcp_setting(const std::string& setting, TcpSetting& out, std::string& reason) {
  out.text = setting;
  if (setting.starts_with("tcp:")) {
    out.listens = false;
    return split_host_port(setting.substr(4), false, out.host, out.port, reason) &&
           parse_port(out.port, false, reason);
  }
  if (setting.starts_with("listen:")) {
    out.listens = true;
    // Port 0 asks the system for a free port (tests use it).
    if (!split_host_port(setting.substr(7), true, out.host, out.port, reason) ||
        !parse_port(out.port, true, reason))
      return false;
    if (out.host.empty()) out.host = "127.0.0.1";
    return true;
  }
  reason = "not a network line (tcp:HOST:PORT or listen:[ADDRESS:]PORT)";
  return false;
}

// Looks at the kind alone: "tcp:" with nothing behind it passes here and is refused by
// parse_tcp_setting.
bool is_tcp_setting(const std::string& setting) {
  return setting.starts_with("tcp:") || setting.starts_with("listen:");
}

// Parses into a scratch TcpSetting that is thrown away, and puts the setting in front of the
// reason for the message.
bool check_tcp_setting(const std::string& setting, std::string& error) {
  TcpSetting parts;
  std::string reason;
  if (parse_tcp_setting(setting, parts, reason)) return true;
  error = setting + ": " + reason;
  return false;
}

// The comparisons use the text with its kind in lower case, while the message about an unknown
// line quotes the words as the user wrote them.
bool parse_line_setting(const std::string& written, LineSetting& out, std::string& error) {
  const std::string text = with_lower_case_kind(written);
  if (text == "null") {
    out = LineSetting{};
    return true;
  }
  if (text.starts_with("serial:")) {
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
    // Checking first keeps out untouched when the setting is bad. The second parse, of the same
    // text, then succeeds and fills out.tcp.
    if (!check_tcp_setting(text, error)) return false;
    out = LineSetting{};
    out.kind = LineKind::kTcp;
    parse_tcp_setting(text, out.tcp, error);
    return true;
  }
  if (text == "afsk") {
    out = LineSetting{};
    out.kind = LineKind::kAfsk;
    return true;
  }
  error = "unknown line '" + written + "'; " + kLineChoices;
  return false;
}

bool parse_cs_mode(const std::string& written, CsMode& out, std::string& error) {
  const std::string text = lower_case(written);
  if (text == "line") {
    out = CsMode::kLine;
    return true;
  }
  if (text == "on") {
    out = CsMode::kOn;
    return true;
  }
  error = "unknown setting cs=" + written + "; use cs=line (CS follows CTS) or cs=on (always on)";
  return false;
}

// Writes on only for a known word, so after a refusal the caller's value still stands;
// parse_clock_utc does the same with utc.
bool parse_usos(const std::string& written, bool& on, std::string& error) {
  const std::string text = lower_case(written);
  if (text == "on" || text == "off") {
    on = text == "on";
    return true;
  }
  error = "unknown setting usos=" + written +
          "; use usos=on (back to letters after a received space) or usos=off";
  return false;
}

bool parse_clock_utc(const std::string& written, bool& utc, std::string& error) {
  const std::string text = lower_case(written);
  if (text == "utc" || text == "local") {
    utc = text == "utc";
    return true;
  }
  error = "unknown setting clock=" + written + "; use clock=utc or clock=local";
  return false;
}

// Sorts the arguments into host options and words for the station, which go on in their order in
// station_argv. The pointers are those of argv, not copies, so argv must outlive out. A repeated
// --port= keeps the last value.
bool parse_options(int argc, char** argv, Options& out, std::string& error) {
  out = Options{};
  // argc may be 0, and the station still needs a program name in its first place. The literal
  // behind the cast must not be written to.
  out.station_argv.push_back(argc > 0 ? argv[0] : const_cast<char*>("kenbey"));
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Words with a single '-' other than -h and -V count as the station's here; the check after
    // the loop refuses one in the call sign's place. After "--" even "--help" is an ordinary word.
    if (options_ended || !(arg.starts_with("--") || arg == "-h" || arg == "-V")) {
      out.station_argv.push_back(argv[i]);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
    } else if (arg == "--help" || arg == "-h") {
      out.help = true;
    } else if (arg == "--version" || arg == "-V") {
      out.version = true;
    } else if (arg == "--list-audio") {
      out.list_audio = true;
    } else if (arg == "--no-sound") {
      out.sound = false;
    } else if (arg.starts_with("--port=")) {
      out.port = arg.substr(std::strlen("--port="));
    } else if (arg == "--port") {
      // The line must be joined on with '='. Without this case "--port serial:/dev/ttyUSB0" would
      // be reported as an unknown option, and with no hint of the right form.
      error = "--port needs a line, as in --port=serial:/dev/ttyUSB0";
      return false;
    } else {
      error = "unknown option '" + arg + "' (kenbey --help lists the options)";
      return false;
    }
  }
  // No call sign begins with '-': such a word is an option mistyped, and
  // the station must not start, and log, under it.
  if (!out.help && !out.version && out.station_argv.size() > 1 && out.station_argv[1][0] == '-') {
    // Only the first word is looked at, so a later one such as "-5" still goes to the station. A
    // call sign slot starting with '-' is refused after "--" too, but --help and --version win
    // over this check.
    error = "unknown option '" + std::string(out.station_argv[1]) +
            "', and no call sign begins with '-' (kenbey --help lists the options)\n" + kUsageLine;
    return false;
  }
  return true;
}

// Matches a key at the very start of the line, in all lower or all upper case, with blanks allowed
// before '='. "PORT = null " gives "null". The value may itself contain '=', and value is left
// alone when the key does not match.
bool outer_key_value(const std::string& line, const char* lower, const char* upper,
                     std::string& value) {
  if (!line.starts_with(lower) && !line.starts_with(upper)) return false;
  size_t at = std::strlen(lower);
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  // This test keeps a longer key apart from a shorter one: for "spots_file=x" and the key "spots"
  // the next character is '_', so the line is not taken.
  if (at >= line.size() || line[at] != '=') return false;
  value = trimmed(line.substr(at + 1));
  return true;
}

// Tells whether a line lies outside the blocks. The caller keeps in_block between calls, starts it
// at false and must pass the lines in order. The line that opens a block and the ';' line that
// closes it both count as inside.
bool outer_level_line(const std::string& line, bool& in_block) {
  if (in_block) {
    if (line.starts_with(";")) in_block = false;
    return false;
  }
  if (line.starts_with("autocq") || line.starts_with("AUTOCQ") ||
      line.starts_with("crtmode") || line.starts_with("CRTMODE")) {
    in_block = true;
    return false;
  }
  return true;
}

// Gives the next piece with its byte offsets: begin to text_end is the text, and text_end to end
// the line end, if the piece has one. "AB" with CR LF at offset 0 gives text_end 2 and end 4.
bool SettingsPieces::next(SettingsPiece& out) {
  constexpr int kCtrlZ = 0x1A;
  out = SettingsPiece{};
  out.begin = offset_;
  size_t characters = 0;
  // A line of 126 characters fits in one piece with its end. One of 127 fills the piece, and its
  // line end then comes as a piece of its own with empty text.
  while (!ended_ && characters < kPieceLength) {
    const int c = in_.peek();
    // peek leaves the Ctrl-Z unread and uncounted, so the offsets stop in front of it. ended_
    // makes later calls return false, whatever bytes follow it.
    if (c == std::char_traits<char>::eof() || c == kCtrlZ) {
      ended_ = true;
      break;
    }
    in_.get();
    if (c == '\r' && in_.peek() == '\n') {
      in_.get();
      out.text_end = offset_;
      offset_ += 2;
      out.ends_line = true;
      break;
    }
    if (c == '\n') {
      out.text_end = offset_++;
      out.ends_line = true;
      break;
    }
    out.text += static_cast<char>(c);
    ++offset_;
    ++characters;
  }
  if (!out.ends_line) out.text_end = offset_;
  out.end = offset_;
  // An empty line still returns true, because its line end moved the offset. False means that
  // nothing was left to take.
  return out.end > out.begin;
}

// Works on pieces, not whole lines: what follows the 127th character of a long line is tested as a
// line of its own, and could open a block or set a key there.
void for_each_outer_line(std::istream& in, const std::function<void(const std::string&)>& take) {
  bool in_block = false;
  SettingsPieces pieces(in);
  for (SettingsPiece piece; pieces.next(piece);)
    if (outer_level_line(piece.text, in_block)) take(piece.text);
}

// Only collects text; the values are checked in read_settings, which may pass over port=. As in
// take_key, the last of several lines with the same key wins.
FileSettings parse_host_settings(std::istream& in) {
  FileSettings settings;
  for_each_outer_line(in, [&settings](const std::string& line) {
    std::string value;
    if (outer_key_value(line, "port", "PORT", value)) settings.port = value;
    else if (outer_key_value(line, "cs", "CS", value)) settings.cs = value;
    else if (outer_key_value(line, "usos", "USOS", value)) settings.usos = value;
    else if (outer_key_value(line, "clock", "CLOCK", value)) settings.clock = value;
  });
  return settings;
}

FileSettings read_host_settings(const SettingsFile& file) {
  FileSettings settings;
  file.read([&settings](std::istream& in) { settings = parse_host_settings(in); });
  return settings;
}

// ---- the software terminal unit's keys ---------------------------------------

bool parse_ptt_setting(const std::string& written, PttSetting& out, std::string& error) {
  // Device names keep their case, since only the part before the first colon is lowered.
  const std::string text = with_lower_case_kind(written);
  if (text == "none") {
    out = PttSetting{};
    return true;
  }
  for (const auto& [prefix, kind] : {std::pair{"rts:", PttKind::kRts}, std::pair{"dtr:", PttKind::kDtr}}) {
    if (!text.starts_with(prefix)) continue;
    std::string path = text.substr(std::strlen(prefix));
    if (path.empty()) {
      error = "ptt=" + text + " needs the serial device, as in ptt=" + prefix + "/dev/ttyUSB0";
      return false;
    }
    // The last field is the hamlib model number, which a plain serial line does not have.
    out = PttSetting{kind, path, 0};
    return true;
  }
  if (text.starts_with("cat:")) {
    const std::string rest = text.substr(4);
    const size_t colon = rest.find(':');
    // The first colon ends the model, so the port may contain colons itself. With "cat:3073" there
    // is no second colon: the model is still read as 3073, and the next check asks for the port.
    const std::string model = rest.substr(0, colon);
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(model.c_str(), &end, 10);
    // The upper bound matters where long is wider than int, as the number is cast to int below.
    if (model.empty() || *end != '\0' || errno != 0 || number < 1 || number > INT_MAX) {
      error = "ptt=" + text + " needs a hamlib model number, as in ptt=cat:3073:/dev/ttyUSB0";
      return false;
    }
    if (colon == std::string::npos || colon + 1 == rest.size()) {
      error = "ptt=" + text + " needs the radio's port after the model, as in ptt=cat:" + model +
              ":/dev/ttyUSB0";
      return false;
    }
#if !KENBEY_HAVE_HAMLIB
    // Comes after the checks of model and port, so a misspelt setting gets the same message in
    // builds with and without hamlib.
    error = "ptt=" + text + ": this build has no hamlib, so no CAT keying; use rts:PATH, "
            "dtr:PATH or none";
    return false;
#endif
    out = PttSetting{PttKind::kCat, rest.substr(colon + 1), static_cast<int>(number)};
    return true;
  }
  error = "unknown setting ptt=" + written + "; " + kPttChoices;
  return false;
}

// Takes 300 to 1000000 baud as a whole decimal number; out changes only on success, so the default
// speed stands otherwise.
bool parse_cat_speed(const std::string& text, int& out, std::string& error) {
  char* end = nullptr;
  errno = 0;
  const long speed = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || speed < 300 || speed > 1'000'000) {
    error = "cat_speed=" + text + ": the CAT port's speed in baud, as in cat_speed=38400";
    return false;
  }
  out = static_cast<int>(speed);
  return true;
}

bool parse_cat_keying(const std::string& text, CatKeying& out, std::string& error) {
  static const std::pair<const char*, CatKeying> kKeyings[] = {
      {"cat", CatKeying::kCommand}, {"data", CatKeying::kDataCommand},
      {"rts", CatKeying::kRts},     {"dtr", CatKeying::kDtr}};
  for (const auto& [name, keying] : kKeyings) {
    if (lower_case(text) == name) {
      out = keying;
      return true;
    }
  }
  error = "cat_ptt=" + text + ": use cat (the CAT command), data (the CAT command for the data "
          "input), rts or dtr (a line of the CAT port)";
  return false;
}

// Reads the stream from the start for the audio keys alone; keys that parse_host_settings knows,
// such as port, are ignored here, and the other way round.
AudioKeys parse_audio_keys(std::istream& in) {
  AudioKeys keys;
  for_each_outer_line(in, [&keys](const std::string& line) { take_key(line, keys); });
  return keys;
}

// Opens the path directly instead of through the machine's disk. A file that cannot be opened
// gives the same result as one without audio keys.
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
  // The order decides between file and device. A slash or a .wav or .raw ending means a file even
  // if it does not exist yet; a bare name is a file only if one of that name exists in the current
  // directory. So "default" means the default device unless there is a file called that.
  if (text.find('/') != std::string::npos || ends_with_nocase(text, ".wav") ||
      ends_with_nocase(text, ".raw") || stat(text.c_str(), &st) == 0) {
    out = AudioEnd{AudioEnd::Kind::kFile, text};
  } else if (lower_case(text) == "default") {
    out = AudioEnd{AudioEnd::Kind::kDefaultDevice, {}};
  } else {
    out = AudioEnd{AudioEnd::Kind::kDevice, text};
  }
  return true;
}

// Decibels to a factor on the sample values: 0 dB gives 1.0, -6 dB about 0.501 and -60 dB 0.001.
float AudioSettings::amplitude() const { return static_cast<float>(std::pow(10.0, level_db / 20.0)); }

bool parse_spots_address(const std::string& text, std::string& host, std::string& port, std::string& error) {
  auto all_digits = [](const std::string& v) {
    if (v.empty() || v.size() > 5) return false;
    for (char c : v)
      if (c < '0' || c > '9') return false;
    return true;
  };
  std::string h = "127.0.0.1", p = text;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      error = "spots=" + text + ": write [ADDRESS]:PORT";
      return false;
    }
    h = text.substr(1, close - 1);
    p = text.substr(close + 2);
  } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
    h = text.substr(0, colon);
    p = text.substr(colon + 1);
    // Unlike split_host_port, this refuses an IPv6 address without brackets: "::1:7300" would
    // leave the host "::1", which still has a colon in it.
    if (h.empty() || h.find(':') != std::string::npos) {
      error = "spots=" + text + ": write PORT, HOST:PORT or [ADDRESS]:PORT";
      return false;
    }
  }
  const bool any_port = p == "0" && text.find(':') != std::string::npos;  // HOST:0, the tests'
  if (!any_port && (!all_digits(p) || std::stoi(p) < 1 || std::stoi(p) > 65535)) {
    error = "spots=" + text + ": the port must be a number from 1 to 65535";
    return false;
  }
  host = h;
  port = p;
  return true;
}

namespace {

// Starts from the defaults and copies to out at the end, so an error in a later key leaves out as
// it was.
bool make_skim_settings(const AudioKeys& keys, SkimSettings& out, std::string& error) {
  SkimSettings s;
  if (keys.skim) {
    const std::string& v = *keys.skim;
    // Two digits at most keep stoi within range, and the digit test keeps out signs and blanks
    // that stoi itself would accept.
    bool ok = !v.empty() && v.size() <= 2;
    for (char c : v) ok = ok && c >= '0' && c <= '9';
    const int n = ok ? std::stoi(v) : 0;
    if (!ok || n > kMostSkimChannels) {
      error = "skim=" + v + ": how many signals the skimmer follows, from 0 (off) to " +
              std::to_string(kMostSkimChannels) + ", as in skim=16";
      return false;
    }
    s.channels = n;
  }
  if (keys.spots) {
    std::string h, p;
    // The address is split only to find a mistake at startup; the host and port are dropped and
    // the text is stored as written.
    if (!parse_spots_address(*keys.spots, h, p, error)) return false;
    s.spots = *keys.spots;
  }
  if (keys.spots_file) {
    if (keys.spots_file->empty()) {
      error = "spots_file= needs a file name";
      return false;
    }
    s.spots_file = *keys.spots_file;
  }
  if (keys.spots_call) {
    std::string call;
    // Raised to capitals before the check, so "qa2bbb" is tested and stored as "QA2BBB"; the
    // message quotes the user's own spelling.
    for (char c : *keys.spots_call) call += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (!modem::is_call_sign(call.c_str(), call.size())) {
      error = "spots_call=" + *keys.spots_call + ": a call sign, as in spots_call=QA2BBB";
      return false;
    }
    s.spotter = call;
  }
  out = s;
  return true;
}

}  // namespace

// Checks the keys in a fixed order and stops at the first bad one. Unset keys keep the defaults of
// a fresh AudioSettings, and out is assigned only when everything has passed.
bool make_audio_settings(const AudioKeys& keys, AudioSettings& out, std::string& error) {
  AudioSettings s;
  // parse_audio_end reports only the reason, so the key and its value are put in front of it here.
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
    // The sound cards' and SDR programs' usual rates, every one of which the
    // receiver decodes.
    constexpr int kRates[] = {8000, 11025, 16000, 22050, 44100, 48000, 96000};
    if (!parse_hertz(*keys.audio_rate, rate) || std::find(std::begin(kRates), std::end(kRates), rate) == std::end(kRates)) {
      error = "audio_rate=" + *keys.audio_rate + ": use 8000, 11025, 16000, 22050, 44100, 48000 or 96000";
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
    if (lower_case(*keys.reverse) == "on") {
      s.tones.reverse = true;
    } else if (lower_case(*keys.reverse) == "off") {
      s.tones.reverse = false;
    } else {
      error = "reverse=" + *keys.reverse + ": use reverse=on (mark is the upper tone) or reverse=off";
      return false;
    }
  }
  if (keys.afc) {
    const std::string afc = lower_case(*keys.afc);
    if (afc != "on" && afc != "off") {
      error = "afc=" + *keys.afc + ": use afc=on (follow a signal off the set tones) or afc=off";
      return false;
    }
    s.afc = afc == "on";
  }
  if (keys.squelch) {
    const std::string& v = *keys.squelch;
    // One character only, so "10" and "03" are refused, and so is an empty value.
    if (v.size() != 1 || v[0] < '0' || v[0] >= '0' + kSquelchSteps) {
      error = "squelch=" + v + ": a step from 0 (off) to 9";
      return false;
    }
    s.squelch = v[0] - '0';
  }
  // The tones are judged together with the sample rate, so this has to follow the rate, mark,
  // shift and reverse keys. It also covers defaults: a changed mark alone may not go with the
  // default shift.
  s.tones.sample_rate = s.rate;
  if (const char* why = modem::settings_problem(s.tones)) {
    error = "mark=" + std::to_string(s.tones.mark_hz) + ", shift=" +
            std::to_string(s.tones.shift_hz) + " at " + std::to_string(s.rate) + " Hz: " + why;
    return false;
  }
  if (keys.ptt && !parse_ptt_setting(*keys.ptt, s.ptt, error)) return false;
  // Refused rather than ignored, so that a CAT key without ptt=cat: does not go unnoticed. If both
  // keys are set, the message names cat_speed.
  if ((keys.cat_speed || keys.cat_ptt) && s.ptt.kind != PttKind::kCat) {
    error = (keys.cat_speed ? "cat_speed=" + *keys.cat_speed : "cat_ptt=" + *keys.cat_ptt) +
            " is for a radio keyed through CAT: set ptt=cat:MODEL:PORT as well";
    return false;
  }
  // Must come after ptt=: parse_ptt_setting assigns a whole new PttSetting, which would wipe out a
  // speed or keying stored earlier.
  if (keys.cat_speed && !parse_cat_speed(*keys.cat_speed, s.ptt.serial_speed, error)) return false;
  if (keys.cat_ptt && !parse_cat_keying(*keys.cat_ptt, s.ptt.cat_keying, error)) return false;
  if (keys.audio_level) {
    char* end = nullptr;
    const double db = std::strtod(keys.audio_level->c_str(), &end);
    // Written as a negated range so that "nan", which strtod accepts, is refused too: both
    // comparisons are false for it.
    if (keys.audio_level->empty() || *end != '\0' || !(db <= 0.0 && db >= kLowestAudioLevelDb)) {
      error = "audio_level=" + *keys.audio_level +
              ": the transmitted level in dB below full scale, from 0 to -60, as in audio_level=-6";
      return false;
    }
    s.level_db = db;
  }
  if (!make_skim_settings(keys, s.skim, error)) return false;
  out = s;
  return true;
}

// ---- all of them -------------------------------------------------------------------

bool read_settings(const Options& options, const SettingsFile& settings_file, Settings& out,
                   std::string& error) {
  // Without a file the strings are all unset and the defaults apply. Messages about the file's
  // keys get its name in front, those about the option "--port: ".
  const FileSettings file = read_host_settings(settings_file);
  const std::string& file_name = settings_file.name();
  Settings s;
  if (file.clock && !parse_clock_utc(*file.clock, s.utc, error)) {
    error = file_name + ": " + error;
    return false;
  }
  // With --port the file's port= is not even parsed, so a mistake in it does not stop a run that
  // names its line on the command line.
  if (options.port) {
    if (!parse_line_setting(*options.port, s.line, error)) {
      error = "--port: " + error;
      return false;
    }
  } else if (file.port) {
    if (!parse_line_setting(*file.port, s.line, error)) {
      error = file_name + ": port=" + *file.port + ": " + error;
      return false;
    }
  }
  if (file.cs && !parse_cs_mode(*file.cs, s.cs, error)) {
    error = file_name + ": " + error;
    return false;
  }
  if (file.usos && !parse_usos(*file.usos, s.usos, error)) {
    error = file_name + ": " + error;
    return false;
  }
  // Opens the file a second time, and only for this line: a bad mark= or ptt= does not keep a
  // serial or network line from starting.
  if (s.line.kind == LineKind::kAfsk) {
    AudioKeys keys;
    settings_file.read([&keys](std::istream& in) { keys = parse_audio_keys(in); });
    if (!make_audio_settings(keys, s.audio, error)) {
      error = file_name + ": " + error;
      return false;
    }
  }
  // Reached only when all the checks have passed; after an error the caller's Settings are
  // unchanged.
  out = std::move(s);
  return true;
}

// The usage line is the one parse_options shows with a mistyped call sign. The defaults and limits
// quoted in the text, such as -6 dB or 16 signals, are plain words and not taken from constants,
// so they have to be changed by hand along with the code.
std::string usage_text() {
  return std::string(kUsageLine) + "\n"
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
         "  --list-audio  list the sound devices by number and name, and the sound\n"
         "                server's (PulseAudio, PipeWire) sources and sinks, and exit\n"
         "  -h, --help    show this text and exit\n"
         "  -V, --version show the version and exit\n"
         "\n"
         "Host settings in kenbey.cfg (current directory, found in any case), outside\n"
         "its blocks; their words in any case too (reverse=ON), names and paths as\n"
         "written:\n"
         "  port=LINE     as --port\n"
         "  cs=on         CS always on, for cables without a CTS wire\n"
         "  cs=line       CS follows CTS (the default)\n"
         "  audio_in=, audio_out=, audio_rate=, mark=, shift=, reverse=, ptt=\n"
         "                the afsk line's sound devices or files, tones and PTT\n"
         "                (see kenbey(1)); mark is the lower tone (2125 Hz) unless\n"
         "                reverse=on, for a radio on upper sideband; audio_out=\n"
         "                writes only to a named pipe, a device, or a file whose\n"
         "                name ends in .wav or .raw; audio_in= a named pipe takes\n"
         "                one writer after another, each a WAV or raw samples\n"
         "  audio_level=DB  the transmitted level in dB below full scale (-6)\n"
         "  skim=N        signals the skimmer lists below the waterfall, 0 off (16)\n"
         "  spots=[HOST:]PORT, spots_file=PATH, spots_call=CALL\n"
         "                the skimmer's spots to DX cluster clients on a TCP port\n"
         "                (127.0.0.1 unless HOST), into a file, under CALL-#\n"
         "  cat_speed=BAUD, cat_ptt=cat|data|rts|dtr\n"
         "                with ptt=cat:MODEL:PORT: the CAT port's speed, how it keys\n"
         "  afc=on|off    the afsk receiver follows a signal up to 60 Hz off the\n"
         "                tones (on)\n"
         "  squelch=0..9  how clear a signal must be to print, 0 off (3)\n"
         "  usos=on       back to letters after a received space, as most RTTY\n"
         "                programs send (off: a space keeps the case, the default)\n"
         "  clock=utc     the clock, the log's banners and its name on UTC\n"
         "                (clock=local, the default: local time)\n"
         "\n"
         "Front panel (Alt with a letter, in either case; never seen by the station):\n"
         "  Alt-R         reverse on/off\n"
         "  Alt-U, Alt-D  mark 10 Hz up, down\n"
         "  Alt-T         tune to the signal nearest the marks (a click on the\n"
         "                waterfall puts the mark there)\n"
         "  Alt-S         the next shift: 170, 200, 425, 850 Hz\n"
         "  Alt-A         AFC on/off\n"
         "  Alt-H, Alt-L  squelch a step higher, lower\n"
         "  Alt-O         USOS on/off\n"
         "  Alt-W         write these settings into kenbey.cfg\n"
         "\n"
         "To quit: ESC in receive mode ends the operating cycle; then X and Enter\n"
         "at the selection prompt (select no :) end the program; with no message\n"
         "file in the directory, X or ESC at PLEASE PUSH [RETURN] ends it.\n"
         "The log: YYMMDD.log (the day's date) in the current directory,\n"
         "appended to by every run.\n"
         "Messages of the sound libraries and hamlib go to kenbey.err.\n"
         "\n"
         "Exit status: 0 normal end; 1 usage error or no log refused;\n"
         "2 a host option, setting or line that cannot be used, or no terminal;\n"
         "3 a fatal error of the host; 128 + n after signal n.\n";
}

}  // namespace host
