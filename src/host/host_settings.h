// The host's own settings, all parsed here into plain structs: the options
// on the command line that begin with "--", and the keys at the outer level
// of the settings file that the station's reader passes over (port=, cs=,
// usos=, clock=, and the software terminal unit's keys below).  The settings
// file is the one the station reads: kenbey.cfg found as MS-DOS finds it
// (KENBEY.CFG does).
#pragma once

#include <istream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "modem/demodulator.h"
#include "modem/modem_settings.h"
#include "pc98/host_interfaces.h"

namespace host {

// Which line the 8251A is wired to.
enum class LineKind { kNull, kSerial, kTcp, kAfsk };

// A to Z as a to z: the settings' words are read in any case, as their keys are.
std::string lower_case(std::string text);
// The kind of a setting in any case ("AFSK", "Serial:/dev/ttyUSB0", "RTS:/dev/ttyS0"):
// the word before the first colon lower-cased, what follows it as written.
std::string with_lower_case_kind(const std::string& text);

// A network line's setting in its parts: whether it listens, the host or
// address (127.0.0.1 filled in for a listener without one) and the port, as
// text.
struct TcpSetting {
  std::string text;   // the whole setting, tcp:HOST:PORT or listen:[ADDRESS:]PORT
  bool listens = false;
  std::string host;
  std::string port;
};
// False and the reason when the form cannot be right; nothing is resolved
// or bound.
bool parse_tcp_setting(const std::string& setting, TcpSetting& out, std::string& reason);
// Whether a line setting names the network line.
bool is_tcp_setting(const std::string& setting);
// Its form only, as parse_tcp_setting: false and "SETTING: reason" in `error`.
bool check_tcp_setting(const std::string& setting, std::string& error);

struct LineSetting {
  LineKind kind = LineKind::kNull;
  std::string path;   // serial: the device
  TcpSetting tcp;     // tcp
};
// Parses "null", "serial:PATH", "tcp:HOST:PORT", "listen:[ADDRESS:]PORT" or "afsk"
// (their form only: nothing is opened or resolved).  On failure `error` says
// what is wrong and which lines there are.
bool parse_line_setting(const std::string& text, LineSetting& out, std::string& error);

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

// ---- the software terminal unit's keys ---------------------------------------

// The settings of the software terminal unit (port=afsk): keys at the outer
// level of kenbey.cfg, which the station's own reader passes over.
//
//   audio_in=SOURCE    received audio: a sound device (name or number) or a
//                      file (WAV, or raw signed 16-bit little-endian mono);
//                      a named pipe works, e.g. fed by an SDR program
//   audio_out=SINK     transmitted audio: a sound device or a file, the same
//   audio_rate=HZ      8000, 11025, 16000, 22050, 44100, 48000 or 96000 (default 48000):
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
//   skim=N             signals the skimmer follows beside the main receiver
//                      (default 16, 0 off)
//   spots=[HOST:]PORT  serve the skimmer's spots there (off unless set;
//                      127.0.0.1 unless HOST is given)
//   spots_file=PATH    append every spot line to PATH
//   spots_call=CALL    the call the spots go out under, as CALL-# (default
//                      NOCALL)
//
// A value names a file when it holds a "/", ends in .wav or .raw, or names
// something that exists; otherwise a sound device: "default", a device
// number, (part of) a device's name, or a sound server's source or sink by
// its name or description (audio_in=radio.monitor).  "-" is refused: the
// terminal has standard input and output.

// How the radio is keyed over its CAT port.
enum class CatKeying {
  kCommand,      // the CAT command (microphone input)
  kDataCommand,  // the CAT command for the data (rear) input
  kRts,          // the RTS line of the CAT port
  kDtr,          // its DTR line
};

enum class PttKind { kNone, kRts, kDtr, kCat };

struct PttSetting {
  PttKind kind = PttKind::kNone;
  std::string path;  // rts, dtr: the serial device; cat: the rig's port
  int model = 0;     // cat: the hamlib model number
  int serial_speed = 0;                        // cat: the CAT port's speed, 0 the model's own
  CatKeying cat_keying = CatKeying::kCommand;  // cat: how the radio is keyed
};

// The CAT keys beside ptt=cat:... (cat_speed=BAUD, cat_ptt=cat|data|rts|dtr);
// false with what is wrong.
bool parse_cat_speed(const std::string& text, int& out, std::string& error);
bool parse_cat_keying(const std::string& text, CatKeying& out, std::string& error);

// ptt=: the form only; nothing is opened.  On failure `error` says what is
// wrong and which settings there are.
bool parse_ptt_setting(const std::string& text, PttSetting& out, std::string& error);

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

// The skimmer's keys.
struct SkimSettings {
  int channels = 16;
  std::string spots;       // as written, "" off
  std::string spots_file;  // "" none
  std::string spotter = "NOCALL";
};
constexpr int kMostSkimChannels = 32;

// A spots= value: "PORT", "HOST:PORT" or "[ADDRESS]:PORT" (HOST:0, any
// free port, for tests); false with what is wrong.
bool parse_spots_address(const std::string& text, std::string& host, std::string& port, std::string& error);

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

constexpr double kLowestAudioLevelDb = -60.0;

// Where an audio_in= or audio_out= value points.
bool parse_audio_end(const std::string& text, AudioEnd& out, std::string& error);

// The keys checked; false with what is wrong, naming the key and value.
bool make_audio_settings(const AudioKeys& keys, AudioSettings& out, std::string& error);

// Everything the host reads, checked: the line from --port or port= (the
// null line when neither names one), cs=, usos=, clock= and, for the afsk
// line, its keys.
struct Settings {
  LineSetting line;
  CsMode cs = CsMode::kLine;
  bool usos = false;
  bool utc = false;
  AudioSettings audio;   // port=afsk
};
// False with a message naming the setting (and the file) that is wrong.
bool read_settings(const Options& options, const SettingsFile& file, Settings& out,
                   std::string& error);

// The text of --help.
std::string usage_text();

}  // namespace host
