// The host's own settings: the options on the command line that begin with
// "--", and the keys at the outer level of kenbey.cfg that the station's
// reader passes over (port=, cs=).
#pragma once

#include <istream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host {

// Which line the 8251A is wired to.
enum class LineKind { kNull, kSerial, kTcp, kAfsk };

struct LineSpec {
  LineKind kind = LineKind::kNull;
  std::string path;      // serial: the device
  std::string setting;   // tcp: the whole setting, tcp:HOST:PORT or listen:[ADDRESS:]PORT
};

// Parses "null", "serial:PATH", "tcp:HOST:PORT", "listen:[ADDRESS:]PORT" or "afsk"
// (their form only: nothing is opened or resolved).  On failure `error` says
// what is wrong and which lines there are.
bool parse_line_spec(const std::string& text, LineSpec& out, std::string& error);

// CS (clear to send) as the 8255 reports it: from the CTS wire, or always on
// for cables that have none.
enum class CsMode { kLine, kOn };
bool parse_cs_mode(const std::string& text, CsMode& out, std::string& error);

struct Options {
  bool help = false;
  bool version = false;
  bool list_audio = false;   // --list-audio: the sound devices, then exit
  bool sound = true;
  std::optional<std::string> port;
  // argv[0] and the positional arguments, in order, for the station.
  std::vector<char*> station_argv;
};

// Takes the host options out of the command line.  "--" alone ends them: what
// follows is positional even when it begins with "--".
bool parse_options(int argc, char** argv, Options& out, std::string& error);

// The host keys of kenbey.cfg, as written (validated by the caller).
struct FileSettings {
  std::optional<std::string> port;
  std::optional<std::string> cs;
};

// Reads the outer level of the configuration text: lines outside the
// automatic-CQ and colour blocks (a block opens with a line beginning
// autocq/AUTOCQ or crtmode/CRTMODE and ends with the next line beginning with
// ";"), the same blocks the station's reader sees.  A key is "port" or "cs"
// (either case) at the start of the line, blanks, "=", the value; blanks
// around the value are dropped.  Later lines win.
FileSettings parse_host_settings(std::istream& in);
// The same from a file; a missing file gives no settings.
FileSettings read_host_settings(const std::string& path);

// The scanner under both readers of host keys (these settings and the
// afsk line's): calls take(piece) for every piece of an outer-level line,
// in the station reader's pieces of 127 characters, passing over the blocks.
void for_each_outer_line(std::istream& in, const std::function<void(const std::string&)>& take);
// "key = value" at the start of a line, the key in lower or upper case;
// blanks around "=" and the value dropped.  False for any other line.
bool outer_key_value(const std::string& line, const char* lower, const char* upper,
                     std::string& value);

// The text of --help.
std::string usage_text();

}  // namespace host
