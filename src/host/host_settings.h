// The host's own settings: the options on the command line that begin with
// "--", and the keys at the outer level of the settings file that the
// station's reader passes over (port=, cs=, usos=, clock=).  The settings
// file is the one the station reads: kenbey.cfg found as MS-DOS finds it
// (KENBEY.CFG does).
#pragma once

#include <istream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pc98/host_interfaces.h"

namespace host {

// Which line the 8251A is wired to.
enum class LineKind { kNull, kSerial, kTcp, kAfsk };

// A to Z as a to z: the settings' words are read in any case, as their keys are.
std::string lower_case(std::string text);

struct LineSetting {
  LineKind kind = LineKind::kNull;
  std::string path;      // serial: the device
  std::string setting;   // tcp: the whole setting, tcp:HOST:PORT or listen:[ADDRESS:]PORT
};

// Parses "null", "serial:PATH", "tcp:HOST:PORT", "listen:[ADDRESS:]PORT" or "afsk"
// (their form only: nothing is opened or resolved).  On failure `error` says
// what is wrong and which lines there are.
bool parse_line_setting(const std::string& text, LineSetting& out, std::string& error);

// The parts of a network line's setting: whether it listens, the host or
// address (127.0.0.1 filled in for a listener without one) and the port, as
// text.  False and the reason when the form cannot be right; nothing is
// resolved or bound.
struct TcpSetting {
  bool listens = false;
  std::string host;
  std::string port;
};
bool parse_tcp_setting(const std::string& setting, TcpSetting& out, std::string& reason);
// Whether a line setting names the network line.
bool is_tcp_setting(const std::string& setting);
// Its form only, as parse_tcp_setting: false and "SETTING: reason" in `error`.
bool check_tcp_setting(const std::string& setting, std::string& error);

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
  std::optional<std::string> usos;
  std::optional<std::string> clock;
};

// The settings file on the machine's disk, found by the station's own rule
// (the case-blind lookup of Dos).  Only a regular file is read: a named pipe
// or a link to a device would hold the start-up for ever or fill memory.
class SettingsFile {
 public:
  static constexpr const char* kName = "kenbey.cfg";
  explicit SettingsFile(pc98::Disk& disk) : disk_(disk) {}
  // Looks for the file.  When a name was found that is not a regular file,
  // returns what to tell the operator (the file is then passed over, as a
  // missing one is); otherwise "".
  std::string find();
  // The file's name on the disk ("KENBEY.CFG"); kName while none was found.
  const std::string& name() const { return name_; }
  // Hands the file's text to `reader` (nothing when there is no file).
  void read(const std::function<void(std::istream&)>& reader) const;

 private:
  pc98::Disk& disk_;
  std::string name_ = kName;
  bool found_ = false;
};

// usos=on|off: the receive path returns to letters after a space (on) or
// keeps its case (off, the default).
bool parse_usos(const std::string& text, bool& on, std::string& error);
// clock=utc|local: the machine's calendar and DOS clock on UTC or on local
// time (the default).
bool parse_clock_utc(const std::string& text, bool& utc, std::string& error);

// Reads the outer level of the configuration text: lines outside the
// automatic-CQ and colour blocks (a block opens with a line beginning
// autocq/AUTOCQ or crtmode/CRTMODE and ends with the next line beginning with
// ";"), the same blocks the station's reader sees.  A key is "port", "cs",
// "usos" or "clock"
// (either case) at the start of the line, blanks, "=", the value; blanks
// around the value are dropped.  Later lines win.
FileSettings parse_host_settings(std::istream& in);
// The same from the settings file; no file gives no settings.
FileSettings read_host_settings(const SettingsFile& file);

// The configuration text in the pieces the station's reader takes: its
// runtime's text mode (CR LF and a lone LF end a line, a lone CR is a
// character, Ctrl-Z ends the text) under fgets into 128 bytes, so that a
// piece holds at most 127 characters, its line end counted as one.  A longer
// line goes on in further pieces, each read as a line of its own.
struct SettingsPiece {
  std::string text;       // the characters, without the line end
  size_t begin = 0;       // where the piece starts in the file
  size_t text_end = 0;    // where its characters end
  size_t end = 0;         // after its line end, if it has one
  bool ends_line = false;
};
class SettingsPieces {
 public:
  explicit SettingsPieces(std::istream& in) : in_(in) {}
  // The next piece; false at the end of the text.
  bool next(SettingsPiece& out);
  // Where the reading stopped: the end of the file or its Ctrl-Z.
  size_t offset() const { return offset_; }

 private:
  std::istream& in_;
  size_t offset_ = 0;
  bool ended_ = false;
};

// The scanner under both readers of host keys (these settings and the
// afsk line's): calls take(piece) for every outer-level piece, passing over
// the blocks.  A long line is never held whole: each piece is taken as it is
// read.
void for_each_outer_line(std::istream& in, const std::function<void(const std::string&)>& take);
// Follows the blocks line by line (an automatic-CQ or colour block runs from
// its opening line to the next line beginning with ";"): true for a line at
// the outer level.
bool outer_level_line(const std::string& line, bool& in_block);
// "key = value" at the start of a line, the key in lower or upper case;
// blanks around "=" and the value dropped.  False for any other line.
bool outer_key_value(const std::string& line, const char* lower, const char* upper,
                     std::string& value);

// The text of --help.
std::string usage_text();

}  // namespace host
