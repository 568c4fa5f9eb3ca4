// Writing the front panel's settings back into kenbey.cfg: the text the
// readers see afterwards, and the file replaced safely.
#include "host/settings_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "base/console.h"
#include "config/configuration.h"
#include "host/host_settings.h"
#include "support/harness.h"

namespace {

// Binary mode keeps every CR, so a test can tell "\r\n" from "\n". A file that can't be opened
// reads as an empty string, with no error of its own.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the next line runs. Binary mode writes the line ends as given.
void spit(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The directory iterator gives names in no fixed order; sorting lets a test compare against a
// literal list.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SettingsFile, ValuesReplaceTheirLinesAndTheRestStays) {
  const std::string before =
      "; KENBEY settings\r\n"
      "port=afsk\r\n"
      "MARK = 2125\r\n"
      "autocq=0\r\n"
      "mark=9999\r\n"          // inside the automatic-CQ block: not the host's
      ";\r\n"
      "usos=off\r\n"
      "crtmode=0\r\n"
      "line0=37\r\n";          // the file ends inside the colour block
  // The key keeps the file's spelling but loses the blanks around "=", so "MARK = 2125" becomes
  // "MARK=2135". afc has no line yet and the text ends inside the block that crtmode opened, so a
  // closing ";" comes first; without it the new key would be read as part of that block.
  const std::string after = host::with_settings(before, {{"mark", "2135"}, {"usos", "on"},
                                                         {"afc", "off"}});
  EXPECT_EQ(after,
            "; KENBEY settings\r\n"
            "port=afsk\r\n"
            "MARK=2135\r\n"
            "autocq=0\r\n"
            "mark=9999\r\n"
            ";\r\n"
            "usos=on\r\n"
            "crtmode=0\r\n"
            "line0=37\r\n"
            ";\r\n"
            "afc=off\r\n");
  std::istringstream in(after);
  host::FileSettings read = host::parse_host_settings(in);
  EXPECT_EQ(read.usos, "on");
}

// The readers take a long line in pieces of 127 characters and stop at
// Ctrl-Z; the write-back goes by the same pieces.
TEST(SettingsFile, LongLinesAndCtrlZAsTheReadersSeeThem) {
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  };
  // "usos=off" is 8 characters, so with 119 blanks it fills a piece of 127 exactly and whatever
  // follows starts the next piece.
  const std::string pad(127 - 8, ' ');
  // A replaced value is shorter than the padded piece it stood in, so the key behind it needs a
  // line of its own to stay at the start of a piece. Added line ends follow the file's, or "\n"
  // where it has none. After a lone CR the end added is "\r\n": a bare "\n" there would pair with
  // the CR and take it out of the text.
  const Case cases[] = {
      {"a long comment whose second piece opens a block: the new key after its end",
       ";" + std::string(126, '-') + "autocq=0\r\n",
       ";" + std::string(126, '-') + "autocq=0\r\n;\r\nusos=on\r\n"},
      {"a key sharing its line: the key after it keeps its piece",
       "usos=off" + pad + "cs=on\r\n", "usos=on\r\ncs=on\r\n"},
      {"a key in the second piece of a line is the one replaced",
       ";" + std::string(126, '-') + "usos = off\r\n", ";" + std::string(126, '-') + "usos=on\r\n"},
      {"a key that fills its piece before the line end",
       "usos=off" + pad + "\r\n", "usos=on\r\n"},
      {"keys go before Ctrl-Z; what follows it stays",
       "cs=on\r\n\x1a" "usos=off\r\n", "cs=on\r\nusos=on\r\n\x1a" "usos=off\r\n"},
      {"a last line cut by Ctrl-Z gets its end", "cs=on\x1a", "cs=on\nusos=on\n\x1a"},
      {"a lone CR stays a character", "cs=on\r", "cs=on\r\r\nusos=on\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::with_settings(c.before, {{"usos", "on"}}), c.after) << c.what;
}

TEST(SettingsFile, PlainLineEndsAndAMissingFile) {
  // A last line without an end gets one when it is replaced, in the style of the lines above it.
  // An empty text has no style to copy and gets "\r\n".
  EXPECT_EQ(host::with_settings("cs=on\nshift=170", {{"shift", "425"}}), "cs=on\nshift=425\n");
  EXPECT_EQ(host::with_settings("", {{"usos", "on"}}), "usos=on\r\n");

  kenbey_test::TempDirectory directory;
  const std::string path = directory.path() + "/kenbey.cfg";
  std::string error;
  // The first write finds no file and creates it. The second finds one key to replace and one to
  // add, so the text checked below shows both paths through a real file.
  ASSERT_TRUE(host::write_settings(path, {{"reverse", "on"}}, error)) << error;
  ASSERT_TRUE(host::write_settings(path, {{"reverse", "off"}, {"usos", "on"}}, error)) << error;
  EXPECT_EQ(slurp(path), "reverse=off\r\nusos=on\r\n");
  // A missing directory is not created; the call returns false and puts the reason in error.
  EXPECT_FALSE(host::write_settings(directory.path() + "/no/such/dir/kenbey.cfg", {{"usos", "on"}},
                                    error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

// A named pipe where the settings file should be would hold the station in
// the read; it is left alone.
TEST(SettingsFile, APipeIsNotWrittenBack) {
  kenbey_test::TempDirectory directory;
  const std::string path = directory.path() + "/kenbey.cfg";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::string error;
  EXPECT_FALSE(host::write_settings(path, {{"usos", "on"}}, error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  struct stat info;
  // The name must still be the pipe: replacing it with a regular file would also avoid the wait,
  // but would destroy what was there.
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Names planted beside the file (the old temporary name as a link or a
// pipe) are not written through; the file keeps its mode; a linked file
// stays linked, its target written; a link to nothing is refused.
TEST(SettingsFile, PlantedNamesModeAndLinks) {
  kenbey_test::TempDirectory directory;
  const std::string dir = directory.path();
  const std::string path = dir + "/kenbey.cfg";
  spit(path, "cs=on\r\n");
  // 0640 gives the group read and others nothing, unlike the 0644 or 0600 a newly made file
  // commonly gets, so a replacement that did not copy the mode would be noticed.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  spit(dir + "/victim", "other\n");
  // If the write-back opened this name for writing, the text would go through the link into
  // victim, which is read again below.
  ASSERT_EQ(symlink((dir + "/victim").c_str(), (path + ".new").c_str()), 0);
  ASSERT_EQ(mkfifo((path + ".tmp").c_str(), 0600), 0);
  std::string error;
  ASSERT_TRUE(host::write_settings(path, {{"usos", "on"}}, error)) << error;
  EXPECT_EQ(slurp(path), "cs=on\r\nusos=on\r\n");
  EXPECT_EQ(slurp(dir + "/victim"), "other\n");
  struct stat info;
  // lstat looks at the name itself; stat would follow a link and report a regular file even if
  // kenbey.cfg had become one.
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // Nothing else is left beside it.
  EXPECT_EQ(names_in(dir),
            (std::vector<std::string>{"kenbey.cfg", "kenbey.cfg.new", "kenbey.cfg.tmp", "victim"}));

  const std::string linked = dir + "/linked.cfg";
  ASSERT_EQ(mkdir((dir + "/shared").c_str(), 0700), 0);
  spit(dir + "/shared/station.cfg", "usos=off\n");
  // The link's target is relative, so it has to be resolved from the directory holding the link
  // and not from the working directory of the process.
  ASSERT_EQ(symlink("shared/station.cfg", linked.c_str()), 0);
  ASSERT_TRUE(host::write_settings(linked, {{"usos", "on"}}, error)) << error;
  // Renaming a new file over linked.cfg would leave a regular file here and the shared one
  // unchanged; this check and the next rule out both.
  ASSERT_EQ(lstat(linked.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(slurp(dir + "/shared/station.cfg"), "usos=on\n");

  ASSERT_EQ(symlink("nowhere.cfg", (dir + "/dangling.cfg").c_str()), 0);
  EXPECT_FALSE(host::write_settings(dir + "/dangling.cfg", {{"usos", "on"}}, error));
  EXPECT_NE(error.find("leads nowhere"), std::string::npos) << error;
  // A refused write must not create the missing target either.
  EXPECT_NE(access((dir + "/nowhere.cfg").c_str(), F_OK), 0);
}

// ---- the readers agree with the write-back -------------------------------------

// What the station's reader takes from a file.
struct StationView {
  kenbey::AutoCqSettingsStore auto_cq;
  int16_t crtmode;
  kenbey::LineColourSettings colours;
  // Field by field, because the view gathers the settings from three separate globals; a setting
  // added to the station's reader is not compared until it is named here.
  bool operator==(const StationView& o) const {
    const auto& a = colours;
    const auto& b = o.colours;
    return auto_cq.autocq == o.auto_cq.autocq && auto_cq.repeat_line == o.auto_cq.repeat_line &&
           auto_cq.repeat_cont == o.auto_cq.repeat_cont &&
           auto_cq.repeat_intv == o.auto_cq.repeat_intv && crtmode == o.crtmode &&
           a.line0 == b.line0 && a.line1 == b.line1 && a.line23 == b.line23 &&
           a.line24 == b.line24 && a.line25 == b.line25 && a.messel == b.messel;
  }
};

// The reader leaves its results in globals, so they are reset first: a value left from the
// previous text could otherwise pass for one read from this text. The results are returned as
// copies, which lets two calls be compared in one expression.
StationView station_reads(kenbey_test::TestStation& station, const std::string& text) {
  kenbey::AutoCqSettings = kenbey::AutoCqSettingsStore{};
  kenbey::LineColours = kenbey::LineColourSettings{};
  kenbey::crtmode = 0;
  station.write_file("kenbey.cfg", text);
  kenbey::read_configuration();
  return {kenbey::AutoCqSettings, kenbey::crtmode, kenbey::LineColours};
}

// Every piece the readers take, in order, with the block it is in; the
// pieces holding a written key and the empty ones left out.
std::vector<std::string> pieces_apart_from(const std::string& text,
                                           const host::SettingValues& values) {
  std::vector<std::string> out;
  std::istringstream in(text);
  host::SettingsPieces pieces(in);
  // The block state is carried from piece to piece through outer_level_line, starting outside any
  // block.
  bool in_block = false;
  for (host::SettingsPiece piece; pieces.next(piece);) {
    // This has to run for every piece, also the empty ones skipped next, and in file order, since
    // it is what keeps in_block up to date.
    const bool outer = host::outer_level_line(piece.text, in_block);
    // Empty pieces are no part of the comparison because a rewrite may remove one: "usos=off"
    // padded to 127 characters leaves an empty piece before its line end, and "usos=on" does not.
    if (piece.text.empty()) continue;
    bool written = false;
    for (const auto& [key, value] : values) {
      std::string upper = key, old;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // Only a key at the outer level counts as written. A "mark=9999" inside a block stays in the
      // list even when mark is among the values, so a change to it would be found.
      written = written || (outer && host::outer_key_value(piece.text, key.c_str(), upper.c_str(), old));
    }
    // The prefix makes a piece that moved into or out of a block differ, even with its text
    // unchanged.
    if (!written) out.push_back((outer ? "outer " : "block ") + piece.text);
  }
  return out;
}

// Makes settings files that crowd the awkward cases together: pieces near the 127 limit, blocks
// left open, mixed line ends and text after Ctrl-Z. All draws come from one generator in turn, so
// an added or removed draw changes every later file.
class RandomSettingsText {
 public:
  explicit RandomSettingsText(uint32_t seed) : random_(seed) {}

  std::string file() {
    std::string text;
    const int lines = pick(0, 14);
    for (int i = 0; i < lines; ++i) text += line() + line_end();
    if (chance(4)) text += line();   // no end to the last line
    // The "usos=late" behind Ctrl-Z must neither be read nor be taken for the line to replace.
    if (chance(5)) text += "\x1a" + line() + line_end() + "usos=late" + line_end();
    return text;
  }
  // Each key appears at most once, with even odds, and the list is never empty: with no key drawn
  // it becomes usos=on.
  host::SettingValues values() {
    static const char* kKeys[] = {"mark", "shift", "reverse", "afc", "squelch", "usos"};
    host::SettingValues out;
    for (const char* key : kKeys)
      if (chance(2)) out.emplace_back(key, std::to_string(pick(0, 3000)));
    if (out.empty()) out.emplace_back("usos", "on");
    return out;
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool chance(int one_in) { return pick(1, one_in) == 1; }
  std::string word(int length) {
    static const char kChars[] = "abcxyz019 =;-_\t";
    std::string out;
    // pick includes both ends, and sizeof counts the closing NUL: 15 characters make a sizeof of
    // 16, so the last index is 14.
    for (int i = 0; i < length; ++i) out += kChars[pick(0, sizeof kChars - 2)];
    return out;
  }
  // Half of the draws give "\r\n". After a lone CR the next line runs on in the same one, so keys
  // also turn up in the middle of a line.
  std::string line_end() {
    switch (pick(0, 5)) {
      case 0: return "\n";
      case 1: return "\r\r\n";
      case 2: return "\r";   // a lone CR: a character, not an end
      default: return "\r\n";
    }
  }
  std::string key() {
    static const char* kKeys[] = {"usos", "USOS", "cs", "port", "clock", "mark", "MARK", "shift",
                                  "reverse", "afc", "squelch", "ptt", "audio_in", "repeat_line",
                                  "repeat_intv", "line1", "messel", "autocq", "AUTOCQ", "crtmode"};
    std::string k = kKeys[pick(0, std::size(kKeys) - 1)];
    return k + (chance(3) ? " = " : "=") + std::to_string(pick(-5, 3000));
  }
  std::string line() {
    switch (pick(0, 9)) {
      case 0: return ";" + word(pick(0, 300));
      case 1: return word(pick(0, 40));
      case 2: return "";
      case 3: {   // keys sharing a line, each at the start of a piece
        std::string out = key();
        for (int n = pick(1, 2); n > 0; --n) {
          // Pads to the next multiple of 127: a key of 6 characters grows to 127 and the next key
          // starts the second piece. One time in four the padding stops at 126, so the next key's
          // first character still belongs to the earlier piece.
          out.resize((out.size() / 127 + 1) * 127 - (chance(4) ? 1 : 0), ' ');
          out += chance(4) ? ";" + word(5) : key();
        }
        return out;
      }
      // Lengths on both sides of 127, to meet a piece that is just short, just full or just over.
      case 4: return std::string(pick(120, 130), 'x');
      case 5: return "autocq=" + std::to_string(pick(0, 1));
      case 6: return "crtmode=" + std::to_string(pick(0, 1));
      case 7: return ";";
      default: return key();
    }
  }

  std::mt19937 random_;
};

// Random files through the write-back: the host's two readers see the
// written values, the station's reader sees what it saw, and every other
// piece, in or out of a block, is as it was, as are the bytes after Ctrl-Z.
TEST(SettingsFile, AllThreeReadersSeeWhatWasWrittenAndNothingElseChanges) {
  kenbey_test::TestStation station;
  // The fixed seed makes a failing run come up again under the same number.
  RandomSettingsText random(20270102);
  for (int run = 0; run < 2000; ++run) {
    const std::string before = random.file();
    const host::SettingValues values = random.values();
    const std::string after = host::with_settings(before, values);
    // PrintToString escapes control characters, so CR and Ctrl-Z can be seen in the failure
    // message.
    SCOPED_TRACE(testing::Message() << "run " << run << "\nbefore: " << testing::PrintToString(before)
                                    << "\nafter: " << testing::PrintToString(after));

    // Each reader uses up its stream, so every parse gets a fresh one.
    std::istringstream host_before(before), host_after(after);
    const host::FileSettings h0 = host::parse_host_settings(host_before);
    const host::FileSettings h1 = host::parse_host_settings(host_after);
    std::istringstream audio_before(before), audio_after(after);
    const host::AudioKeys a0 = host::parse_audio_keys(audio_before);
    const host::AudioKeys a1 = host::parse_audio_keys(audio_after);
    // The expected values start as what the readers found before and are then overwritten by the
    // values written. A key that was not written must therefore read as it did, absent ones
    // included.
    std::optional<std::string> usos = h0.usos, mark = a0.mark, shift = a0.shift,
                               reverse = a0.reverse, afc = a0.afc, squelch = a0.squelch;
    for (const auto& [key, value] : values) {
      if (key == "usos") usos = value;
      if (key == "mark") mark = value;
      if (key == "shift") shift = value;
      if (key == "reverse") reverse = value;
      if (key == "afc") afc = value;
      if (key == "squelch") squelch = value;
    }
    EXPECT_EQ(h1.usos, usos);
    EXPECT_EQ(h1.port, h0.port);
    EXPECT_EQ(h1.cs, h0.cs);
    EXPECT_EQ(h1.clock, h0.clock);
    EXPECT_EQ(a1.mark, mark);
    EXPECT_EQ(a1.shift, shift);
    EXPECT_EQ(a1.reverse, reverse);
    EXPECT_EQ(a1.afc, afc);
    EXPECT_EQ(a1.squelch, squelch);
    EXPECT_EQ(a1.ptt, a0.ptt);
    EXPECT_EQ(a1.audio_in, a0.audio_in);

    EXPECT_TRUE(station_reads(station, after) == station_reads(station, before));
    std::vector<std::string> kept = pieces_apart_from(after, values);
    const std::vector<std::string> were = pieces_apart_from(before, values);
    // If the text ended inside a block, a ";" was added to close it, and it is listed as the last
    // piece because the new keys behind it are left out. The size test keeps a ";" that was
    // already there from being dropped.
    if (kept.size() == were.size() + 1 && kept.back() == "block ;") kept.pop_back();  // closed
    EXPECT_EQ(kept, were);
    // The first Ctrl-Z ends the settings; from there on the bytes must come through unchanged at
    // the end of the file.
    const size_t stop = before.find('\x1a');
    if (stop != std::string::npos) {
      EXPECT_TRUE(after.ends_with(before.substr(stop)));
    }
    // Written again, the file stays as it is.
    EXPECT_EQ(host::with_settings(after, values), after);
    // EXPECT does not end the loop, so this stops at the first bad file instead of reporting up to
    // 2000.
    if (HasFailure()) break;
  }
}

}  // namespace
