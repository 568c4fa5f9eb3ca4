/*
 * Follows a host setting from text to typed value: command-line words into Options, single values
 * through the parse functions, configuration text into FileSettings, and at the end read_settings,
 * which joins options and file into one result. The early tests work on strings alone. Those on
 * the SettingsFileTest fixture write real files and call find() before anything is read, since the
 * reading goes through the same SettingsFile object. Most tests are tables of cases, where a
 * refused value is checked by a piece of its error message.
 */
#include "host/host_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <sstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "config/configuration.h"
#include "host/disk/linux_disk.h"
#include "support/harness.h"

namespace {

using host::CsMode;
using host::FileSettings;
using host::LineKind;
using host::LineSetting;
using host::Options;

// argv as the program gets it (writable strings).
struct Args {
  // The pointers go into the strings' own buffers, so storage must be complete before the first is
  // taken and must not grow or be reassigned afterwards. A copied Args would still point into the
  // original's strings.
  explicit Args(std::vector<std::string> words) : storage(std::move(words)) {
    for (std::string& w : storage) pointers.push_back(w.data());
  }
  int argc() { return static_cast<int>(pointers.size()); }
  // No null pointer follows the last word, so argc() is the only bound on this array.
  char** argv() { return pointers.data(); }
  std::vector<std::string> storage;
  std::vector<char*> pointers;
};

// Copies the words left for the station, without the program name at index 0. The count starts at
// 1, so an empty station_argv gives an empty list.
std::vector<std::string> positional(const Options& options) {
  std::vector<std::string> out;
  for (size_t i = 1; i < options.station_argv.size(); ++i) out.emplace_back(options.station_argv[i]);
  return out;
}

TEST(HostOptions, AreTakenOutBeforeThePositionalArguments) {
  // One option stands before the call sign and one after it. With both taken out the rest close up
  // in order, so the call sign moves from index 2 here to index 1 in station_argv.
  Args args({"kenbey", "--no-sound", "qa1aaa", "--port=serial:/dev/ttyUSB0", "qso.rty", "7"});
  Options options;
  std::string error;
  ASSERT_TRUE(host::parse_options(args.argc(), args.argv(), options, error)) << error;
  EXPECT_EQ(positional(options), (std::vector<std::string>{"qa1aaa", "qso.rty", "7"}));
  // Both sides are char pointers, so this compares addresses: an equal copy of the text would
  // fail.
  EXPECT_EQ(options.station_argv[0], args.argv()[0]);
  EXPECT_FALSE(options.sound);
  EXPECT_EQ(options.port, "serial:/dev/ttyUSB0");
  // The station upper-cases the call sign in place: it gets the real argv.
  EXPECT_EQ(options.station_argv[1], args.argv()[2]);
}

TEST(HostOptions, DoubleDashEndsThemAndSingleDashIsPositional) {
  // "-5" may begin with a dash because the call sign is already there. The "--" itself is dropped,
  // and "--help" and "-h" behind it are plain words that leave options.help false.
  Args args({"kenbey", "QA1AAA", "-5", "--", "--help", "-h"});
  Options options;
  std::string error;
  ASSERT_TRUE(host::parse_options(args.argc(), args.argv(), options, error));
  EXPECT_EQ(positional(options), (std::vector<std::string>{"QA1AAA", "-5", "--help", "-h"}));
  EXPECT_FALSE(options.help);
}

TEST(HostOptions, HelpVersionAndErrors) {
  struct Case {
    std::vector<std::string> words;
    bool ok;
    const char* error_part;
  } cases[] = {
      {{"kenbey", "--help"}, true, ""},
      {{"kenbey", "--version", "X"}, true, ""},
      {{"kenbey", "--frobnicate"}, false, "unknown option '--frobnicate'"},
      {{"kenbey", "--port"}, false, "--port needs a line"},
      {{"kenbey", "--help=1"}, false, "unknown option"},
      {{"kenbey", "-h"}, true, ""},
      {{"kenbey", "QA1AAA", "-V"}, true, ""},
      // A call sign never begins with '-': the station does not start.
      {{"kenbey", "-H"}, false, "unknown option '-H', and no call sign begins with '-'"},
      {{"kenbey", "-v", "QA1AAA"}, false, "\nUsage: kenbey [OPTION]... CALL"},
      {{"kenbey", "--", "-"}, false, "unknown option '-'"},
      {{"kenbey", "QA1AAA", "-x.rty"}, true, ""},   // only the call sign
  };
  for (Case& c : cases) {
    Args args(c.words);
    Options options;
    std::string error;
    EXPECT_EQ(host::parse_options(args.argc(), args.argv(), options, error), c.ok) << c.words[1];
    // An empty error_part is found at position 0 of any string, so the rows that succeed check
    // nothing here.
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    EXPECT_EQ(options.help, c.words[1] == "-h" || c.words[1] == "--help") << c.words[1];
    // The short form is looked for in the last word because one row puts "-V" after the call sign,
    // where it still counts as an option.
    EXPECT_EQ(options.version, c.words.back() == "-V" || c.words[1] == "--version") << c.words[1];
  }
}

TEST(LineSetting, NullSerialAndTheRest) {
  struct Case {
    const char* text;
    bool ok;
    // Compared only when ok is true; in the refused rows it just fills the column.
    LineKind kind;
    // Has two uses: the exact path expected of a good row, or a piece of the error message of a
    // refused one.
    const char* path_or_error;
  } cases[] = {
      {"null", true, LineKind::kNull, ""},
      {"serial:/dev/ttyUSB0", true, LineKind::kSerial, "/dev/ttyUSB0"},
      {"serial:relative/link", true, LineKind::kSerial, "relative/link"},
      {"serial:", false, LineKind::kNull, "needs the device"},
      {"tcp:localhost:7373", true, LineKind::kTcp, ""},
      {"listen:7373", true, LineKind::kTcp, ""},
      {"listen:99999", false, LineKind::kNull, "listen:99999"},
      {"afsk", true, LineKind::kAfsk, ""},
      {"Nul", false, LineKind::kNull, "unknown line 'Nul'; use null"},
      {"", false, LineKind::kNull, "unknown line ''"},
  };
  for (const Case& c : cases) {
    LineSetting parsed;
    std::string error;
    ASSERT_EQ(host::parse_line_setting(c.text, parsed, error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(parsed.kind, c.kind) << c.text;
      EXPECT_EQ(parsed.path, c.path_or_error) << c.text;
      // A TCP line leaves path empty and keeps the whole setting in tcp.text; the port must be
      // filled in for the tcp: and the listen: form alike.
      if (c.kind == LineKind::kTcp) {
        EXPECT_EQ(parsed.tcp.text, c.text);
        EXPECT_FALSE(parsed.tcp.port.empty()) << c.text;
      }
    } else {
      EXPECT_NE(error.find(c.path_or_error), std::string::npos) << error;
    }
  }
}

TEST(CsMode, LineOrOn) {
  // Starts at the opposite of the first word parsed, so "line" has to change it for the check to
  // pass.
  CsMode mode = CsMode::kOn;
  std::string error;
  EXPECT_TRUE(host::parse_cs_mode("line", mode, error));
  EXPECT_EQ(mode, CsMode::kLine);
  EXPECT_TRUE(host::parse_cs_mode("on", mode, error));
  EXPECT_EQ(mode, CsMode::kOn);
  EXPECT_FALSE(host::parse_cs_mode("yes", mode, error));
  // The word given was "yes", so "cs=on" can come only from the message's own advice on what is
  // accepted.
  EXPECT_NE(error.find("cs=on"), std::string::npos);
}

TEST(UsosAndClock, OnOffAndUtcLocal) {
  bool value = false;
  std::string error;
  EXPECT_TRUE(host::parse_usos("on", value, error) && value);
  EXPECT_TRUE(host::parse_usos("off", value, error) && !value);
  EXPECT_FALSE(host::parse_usos("yes", value, error));
  EXPECT_NE(error.find("usos=on"), std::string::npos);
  EXPECT_TRUE(host::parse_clock_utc("utc", value, error) && value);
  EXPECT_TRUE(host::parse_clock_utc("local", value, error) && !value);
  EXPECT_FALSE(host::parse_clock_utc("UTC+1", value, error));
  EXPECT_NE(error.find("clock=utc"), std::string::npos);
}

TEST(HostSettingValues, AreReadInAnyCaseAndPathsKeepTheirs) {
  bool value = false;
  CsMode mode = CsMode::kLine;
  std::string error;
  EXPECT_TRUE(host::parse_usos("ON", value, error) && value) << error;
  EXPECT_TRUE(host::parse_usos("Off", value, error) && !value) << error;
  EXPECT_TRUE(host::parse_clock_utc("UTC", value, error) && value) << error;
  EXPECT_TRUE(host::parse_clock_utc("Local", value, error) && !value) << error;
  EXPECT_TRUE(host::parse_cs_mode("LINE", mode, error) && mode == CsMode::kLine) << error;
  EXPECT_TRUE(host::parse_cs_mode("On", mode, error) && mode == CsMode::kOn) << error;
  EXPECT_FALSE(host::parse_usos("YES", value, error));
  EXPECT_NE(error.find("usos=YES"), std::string::npos) << "the word as written: " << error;

  struct Case {
    const char* text;
    LineKind kind;
    const char* path_or_setting;
  } lines[] = {
      {"NULL", LineKind::kNull, ""},
      {"AFSK", LineKind::kAfsk, ""},
      {"Serial:/dev/ttyUSB0", LineKind::kSerial, "/dev/ttyUSB0"},
      {"SERIAL:/tmp/A:B", LineKind::kSerial, "/tmp/A:B"},
      {"TCP:LocalHost:7373", LineKind::kTcp, "tcp:LocalHost:7373"},
      {"Listen:7373", LineKind::kTcp, "listen:7373"},
  };
  for (const Case& c : lines) {
    LineSetting parsed;
    ASSERT_TRUE(host::parse_line_setting(c.text, parsed, error)) << c.text << ": " << error;
    EXPECT_EQ(parsed.kind, c.kind) << c.text;
    // Only the keyword is folded to lower case: "TCP:LocalHost:7373" is kept as
    // "tcp:LocalHost:7373". For null and afsk this compares tcp.text, which must have stayed
    // empty.
    EXPECT_EQ(parsed.kind == LineKind::kSerial ? parsed.path : parsed.tcp.text, c.path_or_setting) << c.text;
  }
}

FileSettings parse(const std::string& text) {
  std::istringstream in(text);
  return host::parse_host_settings(in);
}

TEST(HostSettingsFile, OuterLevelKeysOnly) {
  // "autocq=0" opens a block even though its value is 0, and the lone ";" closes it. Blanks around
  // the equals sign and the carriage return at the end are not part of a value.
  FileSettings s = parse(
      "; station\r\n"
      "port = serial:/dev/ttyUSB0 \r\n"
      "autocq=0\r\n"
      "port=serial:/in/the/block\r\n"   // inside the automatic-CQ block
      "cs=on\r\n"
      ";\r\n"
      "CS=on\r\n"
      "USOS = on\r\n"
      "clock=utc\r\n");
  // The port shows that the block was skipped: later lines win, so the one inside would have
  // replaced this value.
  EXPECT_EQ(s.port, "serial:/dev/ttyUSB0");
  EXPECT_EQ(s.cs, "on");
  EXPECT_EQ(s.usos, "on");
  EXPECT_EQ(s.clock, "utc");
}

TEST(HostSettingsFile, BlocksEndAtSemicolonOrNeverAndLaterLinesWin) {
  // A semicolon with text after it closes a block too, so the second port line counts. "CRTMODE=0"
  // then opens another block, which swallows "cs=on" up to the end of the text.
  FileSettings s = parse(
      "port=null\n"
      "crtmode=1\n"
      "line1=31\n"
      "; end of the colour block\n"
      "PORT=serial:/dev/ttyS0\n"
      "CRTMODE=0\n"
      "cs=on\n");   // the colour block never ends
  EXPECT_EQ(s.port, "serial:/dev/ttyS0");
  EXPECT_FALSE(s.cs.has_value());
}

TEST(HostSettingsFile, KeysNeedTheirEqualsSign) {
  // Each line fails in its own way: a longer word that starts with the key, a key with no equals
  // sign, blanks before the key, and a longer word again.
  FileSettings s = parse("portable=1\nport\n  port=serial:/x\ncs_mode=on\n");
  EXPECT_FALSE(s.port.has_value());
  EXPECT_FALSE(s.cs.has_value());
}

TEST(HostSettingsFile, LongLinesArePiecesOf127AsTheStationReadsThem) {
  // The second piece of a long line begins with ";" and ends the block, so
  // the port line after it is at the outer level.
  std::string long_line = "repeat_intv=1" + std::string(127 - 13, ' ') + ";";
  // "repeat_intv=1" has 13 characters, and 114 blanks fill the first piece to 127, which makes ";"
  // the first character of the second. Read as one line, the semicolon would stand at its end, the
  // block would stay open and the port would be missed.
  FileSettings s = parse("autocq=1\n" + long_line + "\nport=serial:/dev/ttyUSB1\n");
  EXPECT_EQ(s.port, "serial:/dev/ttyUSB1");
}

TEST(HostSettingsFile, TheTextEndsAtCtrlZAsForTheStation) {
  // The 1Ah byte stands directly behind "null", so it ends the value as well as the text. Had
  // reading gone on, the second port line would have won.
  FileSettings s = parse(std::string("cs=on\r\nport=null\x1a\r\nport=serial:/dev/ttyS0\r\nusos=on\r\n"));
  EXPECT_EQ(s.cs, "on");
  EXPECT_EQ(s.port, "null");
  EXPECT_FALSE(s.usos.has_value());
}

// ---- the settings file on the disk ------------------------------------------------

struct SettingsFileTest : ::testing::Test {
  // Declared first, so it is constructed before disk and file and destroyed after them.
  kenbey_test::TempDirectory dir;
  host::LinuxDisk disk;
  host::SettingsFile file{disk};
  static void write(const std::string& name, const std::string& text) {
    // Binary mode keeps line ends and control bytes as given. The stream is a temporary, so the
    // file is flushed and closed by the end of this statement, before a test reads it.
    std::ofstream(name, std::ios::binary) << text;
  }
};

TEST_F(SettingsFileTest, NoneGivesNothingAndSaysNothing) {
  // An empty string means that there is nothing to report; it does not say that a file was found.
  EXPECT_EQ(file.find(), "");
  FileSettings s = host::read_host_settings(file);
  EXPECT_FALSE(s.port.has_value());
  EXPECT_FALSE(s.cs.has_value());
}

// The host reads the very file the station reads: KENBEY.CFG for kenbey.cfg,
// and of two spellings the one MS-DOS's lookup finds (the first in byte
// order), which is the one whose colours the station takes.
TEST_F(SettingsFileTest, TheStationsOwnFileByItsCaseBlindName) {
  kenbey_test::TestStation station;   // in a directory of its own from here on
  // The names first differ at their second character, and "E" (45h) sorts before "e" (65h), so
  // KENBEY.CFG must win although it is written second. Port and line1 differ between the files to
  // show which one was read.
  write("Kenbey.cfg", "port=serial:/dev/second\r\ncrtmode=0\r\nline1=32\r\n;\r\n");
  write("KENBEY.CFG", "port=bogus\r\ncs=on\r\ncrtmode=0\r\nline1=36\r\n;\r\n");
  EXPECT_EQ(file.find(), "");
  EXPECT_EQ(file.name(), "KENBEY.CFG");
  FileSettings s = host::read_host_settings(file);
  // Reading the file only collects the text of each value; a bad one is refused later, in
  // read_settings.
  EXPECT_EQ(s.port, "bogus");
  EXPECT_EQ(s.cs, "on");

  // LineColours is global: it is reset here so that 36 can come only from the file, and again at
  // the end so that later tests do not see it.
  kenbey::LineColours = kenbey::LineColourSettings{};
  kenbey::read_configuration();
  EXPECT_EQ(kenbey::LineColours.line1, 36);
  kenbey::LineColours = kenbey::LineColourSettings{};
}

TEST_F(SettingsFileTest, APipeOrADeviceIsPassedOverWithAMessage) {
  // Opened as a plain file, the pipe would wait for a writer for ever and
  // /dev/zero would never end.
  ASSERT_EQ(mkfifo("kenbey.cfg", 0644), 0);
  EXPECT_EQ(file.find(), "kenbey.cfg: not a regular file, passed over");
  EXPECT_FALSE(host::read_host_settings(file).port.has_value());

  // The pipe is removed so that the link is the only spelling left to find.
  ASSERT_EQ(unlink("kenbey.cfg"), 0);
  ASSERT_EQ(symlink("/dev/zero", "KENBEY.CFG"), 0);
  EXPECT_EQ(file.find(), "KENBEY.CFG: not a regular file, passed over");
  EXPECT_FALSE(host::read_host_settings(file).port.has_value());
}

TEST_F(SettingsFileTest, AHugeLineIsReadInPiecesAndTheNextLineStillCounts) {
  write("kenbey.cfg", "port=" + std::string(8 << 20, 'x') + "\r\ncs=on\r\n");
  ASSERT_EQ(file.find(), "");
  FileSettings s = host::read_host_settings(file);
  // The first piece holds the key: its value is what fits in it.
  EXPECT_EQ(s.port, std::string(127 - 5, 'x'));
  // The 8 MiB value makes some 66,000 pieces, and those after the first hold only x's and no key.
  // The reader has to pass over them and still see that "cs=on" starts a new line.
  EXPECT_EQ(s.cs, "on");
}

// All the settings read in one place: the line from --port or port=, the
// afsk keys only for the afsk line, and the first thing wrong named with
// where it was written.
TEST_F(SettingsFileTest, ReadSettingsGivesTheLineAndItsKeysOrTheFirstThingWrong) {
  struct Case {
    const char* file;     // kenbey.cfg, or none
    const char* port;     // --port=, or none
    // Checked only in the rows whose settings are good.
    LineKind kind;
    const char* error;    // "" when the settings are good
  } cases[] = {
      {nullptr, nullptr, LineKind::kNull, ""},
      {"port=afsk\r\naudio_in=rx.wav\r\nmark=2000\r\nusos=on\r\nclock=utc\r\ncs=on\r\n", nullptr,
       LineKind::kAfsk, ""},
      {"port=bogus\r\n", "tcp:localhost:7373", LineKind::kTcp, ""},   // the option wins
      {"port=null\r\nmark=abc\r\n", nullptr, LineKind::kNull, ""},   // not the afsk line: not read
      {"port=bogus\r\n", nullptr, LineKind::kNull, "kenbey.cfg: port=bogus: unknown line 'bogus'"},
      {"clock=mars\r\nport=bogus\r\n", nullptr, LineKind::kNull, "kenbey.cfg: unknown setting clock=mars"},
      {"cs=maybe\r\n", nullptr, LineKind::kNull, "kenbey.cfg: unknown setting cs=maybe"},
      {"usos=maybe\r\n", nullptr, LineKind::kNull, "kenbey.cfg: unknown setting usos=maybe"},
      {"port=afsk\r\nmark=abc\r\n", nullptr, LineKind::kAfsk, "kenbey.cfg: mark=abc"},
      {nullptr, "serial:", LineKind::kNull, "--port: the line 'serial:' needs the device"},
      {nullptr, "listen:99999", LineKind::kNull, "--port: listen:99999: bad port"},
  };
  for (const Case& c : cases) {
    // Names the row in every failure message of this pass. The null pointers are replaced because
    // a std::string must not be built from one.
    SCOPED_TRACE(std::string(c.file ? c.file : "(no file)") + " --port=" + (c.port ? c.port : ""));
    // Clears away the previous row's file. The result is ignored because there may be none.
    unlink("kenbey.cfg");
    if (c.file) write("kenbey.cfg", c.file);
    // Needed again for each row, since the file has changed since the last look.
    ASSERT_EQ(file.find(), "");
    Options options;
    // Without --port the member keeps its default, which lets the port= of the file take effect.
    if (c.port) options.port = c.port;
    host::Settings settings;
    std::string error;
    const bool ok = host::read_settings(options, file, settings, error);
    if (*c.error) {
      EXPECT_FALSE(ok);
      // Searching backwards from position 0 can match only there, so the message must begin with
      // the expected text but may go on after it.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
      continue;
    }
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(settings.line.kind, c.kind);
    // These values belong to the one good afsk row of the table; another such row would need
    // expectations of its own.
    if (c.kind == LineKind::kAfsk) {
      EXPECT_EQ(settings.audio.input.kind, host::AudioEnd::Kind::kFile);
      EXPECT_EQ(settings.audio.input.name, "rx.wav");
      EXPECT_EQ(settings.audio.tones.mark_hz, 2000);
      EXPECT_TRUE(settings.usos);
      EXPECT_TRUE(settings.utc);
      EXPECT_EQ(settings.cs, CsMode::kOn);
    }
    if (c.kind == LineKind::kTcp) {
      EXPECT_FALSE(settings.line.tcp.listens);
      EXPECT_EQ(settings.line.tcp.host, "localhost");
      EXPECT_EQ(settings.line.tcp.port, "7373");
    }
  }
}

}  // namespace
