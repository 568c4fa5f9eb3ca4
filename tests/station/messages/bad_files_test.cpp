// Bad message files and configuration files: binary garbage, NUL bytes, a
// missing last line end, lone carriage returns, very long lines, empty files,
// directories and files that cannot be read in their place, too many message
// files, a file that goes away under the selection.  Each case has its own
// outcome; in every case the reader returns, closes what it opened and writes
// nothing outside the stores it may set.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "base/header_texts.h"
#include "config/configuration.h"
#include "messages/messages.h"
#include "messages/stores.h"
#include "morse/morse.h"
#include "pc98/dos.h"
#include "base/console.h"
#include "screen/frame.h"
#include "support/harness.h"

namespace kenbey {
namespace {

using namespace std::string_literals;
using kenbey_test::TestStation;
using Maker = std::function<void(TestStation&)>;

// 64 KiB of noise from a fixed generator, without the Ctrl-Z that would end a
// text file at once.
std::string garbage() {
  std::string bytes;
  uint32_t state = 12345;
  while (bytes.size() < 65536) {
    state = state * 1103515245u + 12345u;
    char c = static_cast<char>(state >> 24);
    if (c != '\x1a') bytes += c;
  }
  return bytes;
}

Maker content(const std::string& name, const std::string& text) {
  return [=](TestStation& station) { station.write_file(name, text); };
}
Maker directory(const std::string& name) {
  return [=](TestStation&) { ASSERT_EQ(mkdir(name.c_str(), 0755), 0); };
}
// Opening a FIFO for reading would wait for a writer that never comes.
Maker fifo(const std::string& name) {
  return [=](TestStation&) { ASSERT_EQ(mkfifo(name.c_str(), 0644), 0); };
}
Maker dangling_link(const std::string& name) {
  return [=](TestStation&) { ASSERT_EQ(symlink("nowhere.txt", name.c_str()), 0); };
}
// The tests run as root, for whom no mode bits forbid a read: a plain file
// that opens and then fails every read (EIO) is /proc/self/mem, whose first
// page is never mapped.
constexpr char kUnreadable[] = "/proc/self/mem";
bool unreadable_file_available() {
  int fd = open(kUnreadable, O_RDONLY);
  if (fd < 0) return false;
  char byte;
  bool fails = read(fd, &byte, 1) < 0;
  close(fd);
  return fails;
}
Maker failing_reads(const std::string& name) {
  return [=](TestStation&) { ASSERT_EQ(symlink(kUnreadable, name.c_str()), 0); };
}
bool needs_unreadable(const std::string& case_name) { return case_name == "ReadsFail"; }

class BadFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    header_texts_build();
    MorseSpeed = 0;
    AutoCqSettings = {};
    LineColours = {};
    crtmode = 0;
    load_builtin_messages("Q0QQQ");
    std::memset(MemoryBank, 0, sizeof MemoryBank);
    std::strcpy(memory_text(1), "before\n");
    // The program's own keys empty, the rest of the table marked, as after
    // function_keys_save with a console that has definitions.
    for (int i = 0; i < kFunctionKeyTableSize; ++i) FunctionKeyTable[i] = static_cast<uint8_t>(i % 7 + 1);
    std::memset(FunctionKeyTable, 0, 160);
    std::memcpy(slots_before_, MacroSlots, sizeof MacroSlots);
    std::memcpy(keys_before_, FunctionKeyTable, sizeof FunctionKeyTable);
  }
  void TearDown() override {
    MorseSpeed = 5;
    AutoCqSettings = {};
    LineColours = {};
    crtmode = 0;
  }

  // Every store holds a terminated text within its bounds; the slots and key
  // entries that no message file may set are as they were (the key entries
  // as `keys` holds them); nothing stays open.
  void expect_stores_sound(const uint8_t* keys = nullptr) {
    if (keys == nullptr) keys = keys_before_;
    EXPECT_NE(std::memchr(MacroSlots, 0, kCqTextLimit + 1), nullptr) << "CQ text past 500 characters";
    for (int k = 4; k < kSlotCount; ++k)
      EXPECT_NE(std::memchr(macro_slot(k), 0, kSlotSize), nullptr) << "slot " << k;
    for (int k : {4, 5, 6, 7, 8, 9, 13, 14, 16, 19, 20})
      EXPECT_EQ(std::memcmp(macro_slot(k), slots_before_ + kSlotSize * k, kSlotSize), 0) << "slot " << k;
    for (int m = 0; m < kMemoryCount; ++m)
      EXPECT_NE(std::memchr(memory_text(m), 0, kMemorySize), nullptr) << "memory " << m;
    for (int n = 1; n <= 10; ++n) EXPECT_EQ(function_key_text(n)[kFunctionKeyEntry - 1], 0) << "F" << n;
    EXPECT_EQ(std::memcmp(FunctionKeyTable + 160, keys + 160, kFunctionKeyTableSize - 160), 0)
        << "a key entry beyond F10 changed";
    expect_nothing_open();
  }
  void expect_nothing_open() {
    for (int n = 5; n < pc98::Dos::kHandles; ++n) EXPECT_FALSE(station.machine.dos.is_open(n)) << "handle " << n;
    for (int n = 5; n < pc98::StreamTable::kStreams; ++n)
      EXPECT_FALSE(station.machine.dos.streams.is_open(n)) << "stream " << n;
  }
  bool screen_shows(const std::string& text) const {
    return station.screen_text().find(text) != std::string::npos;
  }

  TestStation station;
  char slots_before_[kSlotCount * kSlotSize];
  uint8_t keys_before_[kFunctionKeyTableSize];
};

// ---- the message-file loader ---------------------------------------------------

struct LoaderCase {
  const char* name;
  Maker make;                  // makes BAD.RTY
  int result;
  std::optional<std::string> memory1;   // nullopt: whatever the file made of it
  std::optional<std::string> key3 = std::nullopt;
  std::optional<std::string> slot_j = std::nullopt;
};

const LoaderCase kLoaderCases[] = {
    {"BinaryGarbage", content("BAD.RTY", garbage()), 0, std::nullopt},
    // Text mode ends the file at Ctrl-Z.
    {"CtrlZEndsTheFile", content("BAD.RTY", "MES1\nkept\x1a\nMES1\nnot read\nMES\n"), 0, "kept"},
    // A text ends at its first NUL; a line that begins with one is empty.
    {"NulBytes", content("BAD.RTY", "MES1\nAB\0CD\nEF\nMES\nFKY 03\n7\0003\nSLOT J\n\0TNX\n"s), 0,
     "ABEF\n", "7", ""},
    {"NoLineEndAtTheEnd", content("BAD.RTY", "FKY 03\n73\nSLOT J\nTNX\nMES1\nlast words"), 0, "last words", "73",
     "TNX\n"},
    // A lone CR ends no line: the whole file is one marker line of memory 1
    // whose section then finds the end of the file.
    {"CrWithoutLf", content("BAD.RTY", "MES1\rHELLO\rMES\rFKY 03\r73\r"), 0, "before\n", ""},
    // Read in pieces of 127: the memory keeps its first 1023 characters, the
    // key its first 15, the rest of the key's line is passed over piece by
    // piece, and the file goes on being read after it.
    {"LineOf100000Characters",
     content("BAD.RTY", "MES1\n" + std::string(100000, 'A') + "\nMES\nFKY 03\n" + std::string(100000, 'B') + "\nSLOT J\nafter\n"), 0,
     std::string(1023, 'A'), "BBBBBBBBBBBBBBB", "after\n"},
    {"EmptyFile", content("BAD.RTY", ""), 0, "before\n", ""},
    // Cannot be opened as a file: the failure message, the memories emptied.
    {"DirectoryOfThatName", directory("BAD.RTY"), 1, ""},
    {"Fifo", fifo("BAD.RTY"), 1, ""},
    {"DanglingSymlink", dangling_link("BAD.RTY"), 1, ""},
    // Opens, but every read fails: a read error counts as the end of the file.
    {"ReadsFail", failing_reads("BAD.RTY"), 0, "before\n", ""},
};

class BadMessageFileTest : public BadFilesTest, public ::testing::WithParamInterface<LoaderCase> {};

TEST_P(BadMessageFileTest, LoadsWhatItCanAndStaysInItsStores) {
  const LoaderCase& c = GetParam();
  if (needs_unreadable(c.name) && !unreadable_file_available()) GTEST_SKIP() << kUnreadable << " reads here";
  c.make(station);
  ASSERT_EQ(load_message_file("BAD.RTY"), c.result);
  EXPECT_EQ(screen_shows("INPUT FILE ERROR !!"), c.result == 1);
  if (c.memory1) {
    EXPECT_EQ(std::string(memory_text(1)), *c.memory1);
  }
  if (c.key3) {
    EXPECT_EQ(std::string(function_key_text(3)), *c.key3);
  }
  if (c.slot_j) {
    EXPECT_EQ(std::string(macro_slot(10)), *c.slot_j);
  }
  expect_stores_sound();
}

INSTANTIATE_TEST_SUITE_P(Bad, BadMessageFileTest, ::testing::ValuesIn(kLoaderCases),
                         [](const ::testing::TestParamInfo<LoaderCase>& info) { return std::string(info.param.name); });

// ---- the configuration reader --------------------------------------------------

struct ConfigurationCase {
  const char* name;
  Maker make;                                   // makes kenbey.cfg
  std::optional<AutoCqSettingsStore> expected;  // nullopt: whatever the file made of it
};

constexpr AutoCqSettingsStore kDefaults{};

const ConfigurationCase kConfigurationCases[] = {
    {"BinaryGarbage", content("kenbey.cfg", garbage()), std::nullopt},
    // "repeat_\0line" is no key; a value ends at a NUL.
    {"NulBytes", content("kenbey.cfg", "autocq=1\nrepeat_\0line=9\nrepeat_cont=4\0007\n;\n"s),
     AutoCqSettingsStore{1, 3, 4, 20}},
    {"NoLineEndAtTheEnd", content("kenbey.cfg", "autocq=1\nrepeat_line=7"), AutoCqSettingsStore{1, 7, 5, 20}},
    // One line: it opens the block with its first value, and the block finds
    // the end of the file.
    {"CrWithoutLf", content("kenbey.cfg", "autocq=1\rrepeat_line=7\r;\r"), AutoCqSettingsStore{1, 3, 5, 20}},
    // The second piece of the long line begins with ";" and ends the block,
    // so the repeat_line after it stands outside.
    {"LineOf100000Characters",
     content("kenbey.cfg", "autocq=2\n" + std::string(127, 'x') + ";" + std::string(99872, 'y') +
                               "\nrepeat_line=9\n"),
     AutoCqSettingsStore{2, 3, 5, 20}},
    {"EmptyFile", content("kenbey.cfg", ""), kDefaults},
    {"DirectoryOfThatName", directory("kenbey.cfg"), kDefaults},
    {"Fifo", fifo("kenbey.cfg"), kDefaults},
    {"DanglingSymlink", dangling_link("kenbey.cfg"), kDefaults},
    {"ReadsFail", failing_reads("kenbey.cfg"), kDefaults},
};

class BadConfigurationTest : public BadFilesTest, public ::testing::WithParamInterface<ConfigurationCase> {};

TEST_P(BadConfigurationTest, ReadsWhatItCanAndKeepsTheRest) {
  const ConfigurationCase& c = GetParam();
  if (needs_unreadable(c.name) && !unreadable_file_available()) GTEST_SKIP() << kUnreadable << " reads here";
  c.make(station);
  read_configuration();
  const AutoCqSettingsStore& s = AutoCqSettings;
  EXPECT_GE(s.repeat_line, 0);
  EXPECT_LE(s.repeat_line, kRepeatLineMax);
  if (c.expected) {
    EXPECT_EQ(s.autocq, c.expected->autocq);
    EXPECT_EQ(s.repeat_line, c.expected->repeat_line);
    EXPECT_EQ(s.repeat_cont, c.expected->repeat_cont);
    EXPECT_EQ(s.repeat_intv, c.expected->repeat_intv);
    EXPECT_EQ(crtmode, 0);
    EXPECT_EQ(LineColours.line24, 32);
  }
  expect_nothing_open();
}

INSTANTIATE_TEST_SUITE_P(Bad, BadConfigurationTest, ::testing::ValuesIn(kConfigurationCases),
                         [](const ::testing::TestParamInfo<ConfigurationCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- the selection screen ------------------------------------------------------

// Removes a file when the first scripted key reaches the machine: after the
// list is on the screen, before the chosen file is loaded.
class RemovingKeys : public pc98::KeyInput {
 public:
  RemovingKeys(kenbey_test::ScriptedKeys& keys, std::string name) : keys_(keys), name_(std::move(name)) {}
  void poll(pc98::Machine& machine) override {
    size_t before = keys_.pending();
    keys_.poll(machine);
    if (!name_.empty() && keys_.pending() < before) {
      std::remove(name_.c_str());
      name_.clear();
    }
  }
  int64_t next_due_ns() override { return keys_.next_due_ns(); }
  bool ended() override { return keys_.ended(); }

 private:
  kenbey_test::ScriptedKeys& keys_;
  std::string name_;
};

class BadSelectionTest : public BadFilesTest {
 protected:
  // A titled message file that puts its own name into memory 1; `age` days old.
  void message_file(const std::string& name, int age) {
    station.write_file(name, "TITLE\r\ntitle of " + name + "\r\nMES1\r\nfrom " + name + "\r\nMES\r\n");
    struct utimbuf times;
    times.actime = times.modtime =
        static_cast<time_t>(pc98::VirtualClock::default_epoch() - 86400 * static_cast<int64_t>(age));
    ASSERT_EQ(utime(name.c_str(), &times), 0);
  }
  // The answer comes a second after the screen is up.
  int select(const char* proposed, const std::string& answer) {
    station.type_at(station.now() + kenbey_test::kSecond, answer);
    if (proposed == nullptr) return select_message_file(nullptr);
    std::strcpy(proposed_name_, proposed);
    return select_message_file(proposed_name_);
  }
  // After a selection the entries beyond F10 are the console's own, as
  // function_keys_save copied them.
  void expect_stores_sound_after_selection() { expect_stores_sound(SavedFunctionKeys); }
  static std::set<std::string> rows() {
    std::set<std::string> names;
    for (const MessageFileRow& row : MessageFileList)
      if (row.name[0] != '\0') names.insert(row.name);
    return names;
  }

  char proposed_name_[32] = {};
};

TEST_F(BadSelectionTest, DirectoryNamedLikeAMessageFileIsNoMessageFile) {
  directory("DIR.RTY")(station);
  EXPECT_EQ(select(nullptr, "\r"), 1);
  EXPECT_TRUE(screen_shows(" I CAN NOT FIND [MESAGE FILE] !!"));
  expect_stores_sound_after_selection();
}

TEST_F(BadSelectionTest, FilesThatCannotBeOpenedAreNotListed) {
  directory("DIR.RTY")(station);
  fifo("PIPE.RTY")(station);
  dangling_link("GONE.RTY")(station);
  message_file("OK.RTY", 1);
  EXPECT_EQ(select(nullptr, "1\r"), 0);
  EXPECT_EQ(rows(), (std::set<std::string>{"OK.RTY"}));
  EXPECT_EQ(std::string(memory_text(1)), "from OK.RTY\n");
  expect_stores_sound_after_selection();
}

TEST_F(BadSelectionTest, FileThatCannotBeReadIsListedWithoutATitle) {
  if (!unreadable_file_available()) GTEST_SKIP() << kUnreadable << " reads here";
  failing_reads("MEM.RTY")(station);
  message_file("OK.RTY", 1);
  EXPECT_EQ(select("ok.rty", "\r"), 0);
  EXPECT_EQ(rows(), (std::set<std::string>{"MEM.RTY", "OK.RTY"}));
  EXPECT_TRUE(screen_shows("OK.RTY  title of OK.RTY"));
  EXPECT_FALSE(screen_shows("MEM.RTY"));
  EXPECT_EQ(std::string(memory_text(1)), "from OK.RTY\n");
  expect_stores_sound_after_selection();
}

TEST_F(BadSelectionTest, OnlyTheFirst63FilesFoundAreTaken) {
  // M00 to M69 in the order the search finds them; the later, the newer.
  for (int i = 0; i < 70; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "M%02d.RTY", i);
    message_file(name, 70 - i);
  }
  EXPECT_EQ(select(nullptr, "1\r"), 0);
  std::set<std::string> expected;
  for (int i = 0; i < 63; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "M%02d.RTY", i);
    expected.insert(name);
  }
  EXPECT_EQ(rows(), expected);
  EXPECT_STREQ(MessageFileList[0].name, "M62.RTY") << "the newest of those taken";
  EXPECT_EQ(MessageFileList[kMessageFileRows - 1].name[0], '\0');
  EXPECT_EQ(std::string(memory_text(1)), "from M62.RTY\n");
  expect_stores_sound_after_selection();
}

TEST_F(BadSelectionTest, FileRemovedAfterTheListingFailsAsUnreadable) {
  message_file("A.RTY", 1);
  message_file("B.RTY", 2);
  RemovingKeys removing(station.keys, "A.RTY");
  station.machine.attach_keys(&removing);
  EXPECT_EQ(select(nullptr, "1\r\r"), 1);
  station.machine.attach_keys(&station.keys);
  EXPECT_TRUE(screen_shows("A.RTY  title of A.RTY")) << "listed before it went";
  EXPECT_TRUE(screen_shows("INPUT FILE ERROR !!"));
  EXPECT_FALSE(station.file_exists("A.RTY"));
  EXPECT_EQ(std::string(memory_text(1)), "") << "the memories emptied";
  EXPECT_EQ(station.keys.pending(), 0u) << "the line after the message was read";
  expect_stores_sound_after_selection();
}

}  // namespace
}  // namespace kenbey
