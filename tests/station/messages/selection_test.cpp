// The message-file selection screen: the newest files with their titles, the
// command-line file marked and proposed, and the answers.
#include <gtest/gtest.h>
#include <utime.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/header_texts.h"
#include "messages/messages.h"
#include "messages/stores.h"
#include "morse/morse.h"
#include "platform/platform.h"
#include "screen/frame.h"
#include "support/harness.h"

namespace kenbey {
namespace {

using kenbey_test::TestStation;

// Each test gets a fresh station. Files are made first with message_file, then select queues the
// keys and runs the selection, and the test compares the screen rows, the result and memory 1. The
// speed and the memories are globals that outlive a station, so the set-up resets them.
class SelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    header_texts_build();
    // At speed 0 the Morse prompts make no sound and take no machine time. The tests that count
    // tones set the speed to 5 themselves, after this.
    MorseSpeed = 0;
    std::memset(MemoryBank, 0, sizeof MemoryBank);
  }
  void TearDown() override { MorseSpeed = 5; }

  // A message file that puts its own name into memory 1; `age` days old.
  void message_file(const std::string& name, int age, bool titled = true) {
    std::string shown = name;   // as the directory search gives it
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold.
    for (char& c : shown) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string content = "; a message file\r\n";
    if (titled) content += "TITLE\r\ntitle of " + shown + "\r\n";
    // The MES1 text names the file it came from, so memory 1 tells afterwards which file was
    // loaded.
    content += "MES1\r\nfrom " + shown + "\r\nMES\r\n";
    station.write_file(name, content);
    struct utimbuf times;
    // The age is counted back from the virtual clock's default epoch, not from the host's present
    // time: age 2 gives a time 172,800 seconds earlier. A smaller age therefore means a newer file
    // and a higher place in the list.
    times.actime = times.modtime = static_cast<time_t>(
        pc98::VirtualClock::default_epoch() - 86400 * static_cast<int64_t>(age));
    // The time is set after the writing, because a write would put the host's time on the file
    // again.
    utime(name.c_str(), &times);
  }
  // The catalogue row expected for number j. The name is right-aligned in 12 columns, so C.RTY
  // gets 7 blanks before it. It must be given in upper case, as the title in the file is.
  static std::string row_line(int j, const char* name, bool marked) {
    char line[128];
    std::snprintf(line, sizeof line, "             [%2d]%c %12s  title of %s", j, marked ? '*' : ' ',
                  name, name);
    return line;
  }
  // The answer is queued before the call, since the selection reads its keys while it runs. A
  // proposed name goes through proposed_name because the selection writes the chosen name back
  // there; it must fit 32 bytes with its zero.
  int select(const char* proposed, const std::string& answer) {
    station.type(answer);
    if (proposed == nullptr) return select_message_file(nullptr);
    std::strcpy(proposed_name, proposed);
    return select_message_file(proposed_name);
  }
  static std::string memory1() { return memory_text(1); }

  TestStation station;
  char proposed_name[32] = {};
};

// The proposed file is the oldest, so both its mark and its loading must follow the name and not
// the first row. A bare return accepts the proposal.
TEST_F(SelectionTest, MarksAndChoosesTheCommandLineFile) {
  message_file("a.rty", 1);
  message_file("b.rty", 2);
  message_file("c.rty", 3);

  EXPECT_EQ(select("c.rty", "\r"), 0);

  EXPECT_STREQ(proposed_name, "C.RTY");
  EXPECT_EQ(memory1(), "from C.RTY\n");
  EXPECT_EQ(station.row_text(0), CatalogueHeader);
  // Row j of the list stands on screen row 1 + 2j, here 3, 5 and 7, with a blank row between two
  // entries.
  EXPECT_EQ(station.row_trimmed(3), row_line(1, "A.RTY", false));
  EXPECT_EQ(station.row_trimmed(4), "");
  EXPECT_EQ(station.row_trimmed(5), row_line(2, "B.RTY", false));
  EXPECT_EQ(station.row_trimmed(7), row_line(3, "C.RTY", true));
  EXPECT_EQ(station.row_trimmed(9), "             [ X]  ~~~~") << "終了, two full-width characters";
  EXPECT_EQ(station.row_trimmed(10), "          select no :") << "the prompt on console line 11";
}

// The name is typed in lower case while the list holds upper case. The file is the older of the
// two, so it is number 2, on screen row 5.
TEST_F(SelectionTest, LowerCaseNameMarksAndSelectsItsFile) {
  message_file("qso.rty", 2);
  message_file("other.rty", 1);
  EXPECT_EQ(select("qso.rty", "\r"), 0);
  EXPECT_EQ(memory1(), "from QSO.RTY\n");
  EXPECT_EQ(station.row_trimmed(5), row_line(2, "QSO.RTY", true));
}

TEST_F(SelectionTest, TenFilesShowTheEightNewest) {
  // M09 is one day old and M00 ten, so number j is M0(10 - j): number 1 is M09 and number 8, the
  // last one shown, is M02.
  for (int i = 0; i < 10; ++i) message_file("M0" + std::to_string(i) + ".RTY", 10 - i);

  EXPECT_EQ(select(nullptr, "10\r"), 0);

  for (int j = 1; j <= 8; ++j) {
    std::string name = "M0" + std::to_string(10 - j) + ".RTY";
    EXPECT_EQ(station.row_trimmed(1 + 2 * j), row_line(j, name.c_str(), false)) << j;
  }
  EXPECT_EQ(station.row_trimmed(19), "             [ X]  ~~~~");
  EXPECT_EQ(station.row_trimmed(20), "          select no : 10") << "the prompt on console line 21";
  EXPECT_EQ(memory1(), "from M00.RTY\n") << "10 loads the tenth newest, never shown";
}

TEST_F(SelectionTest, OnlyTheFirstSixtyThreeFoundTakePart) {
  // Found in name order; the seven found last are the newest of all.
  for (int i = 0; i < 70; ++i) {
    // Ages run from 100 days for F00 down to 31 for F69. The first 63 found are F00 to F62, which
    // makes F62 number 1 and F00 number 63; F63 to F69 are newer but left out.
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.RTY", i);
    message_file(name, 100 - i);
  }
  EXPECT_EQ(select(nullptr, "1\r"), 0);
  EXPECT_EQ(memory1(), "from F62.RTY\n");
  EXPECT_EQ(station.row_trimmed(3), row_line(1, "F62.RTY", false));

  EXPECT_EQ(select(nullptr, "63\r"), 0);
  EXPECT_EQ(memory1(), "from F00.RTY\n");

  // A known text is put in so that the empty memory below shows that a failed load clears it.
  std::strcpy(memory_text(1), "kept?");
  EXPECT_EQ(select(nullptr, "64\r\r"), 1) << "row 64 is always empty";
  EXPECT_EQ(memory1(), "");
}

// T2 has no TITLE part. It keeps number 2 and can be chosen, and T3 stays number 3 although it
// moves up to the second place on the screen.
TEST_F(SelectionTest, FileWithoutTitleIsCountedButNotShown) {
  message_file("T1.RTY", 1);
  message_file("T2.RTY", 2, false);
  message_file("T3.RTY", 3);

  EXPECT_EQ(select(nullptr, "2\r"), 0);

  EXPECT_EQ(station.row_trimmed(3), row_line(1, "T1.RTY", false));
  EXPECT_EQ(station.row_trimmed(5), row_line(3, "T3.RTY", false));
  // The leaving row follows the two entries shown, but the prompt stays on row 10, where three
  // shown files would also put it.
  EXPECT_EQ(station.row_trimmed(7), "             [ X]  ~~~~");
  EXPECT_EQ(station.row_trimmed(10), "          select no : 2");
  EXPECT_EQ(memory1(), "from T2.RTY\n");
}

// All cases share one station, so each answer must use up its keys exactly. The answers that fail
// carry a second return for the line read after the error, and x leaves before anything is loaded,
// so memory 1 stays as it was.
TEST_F(SelectionTest, Answers) {
  struct Case {
    const char* answer;
    int result;
    const char* memory1;
  } cases[] = {
      {"x\r", -1, "untouched"},
      {"Xanything\r", -1, "untouched"},
      {"2abc\r", 0, "from B.RTY\n"},
      {"  3\r", 0, "from C.RTY\n"},
      {"+1\r", 0, "from A.RTY\n"},
      {"\r\r", 1, ""},          // nothing proposed: the loader fails, a line is read
      {"0\r\r", 1, ""},
      {"abc\r\r", 1, ""},       // no number counts as 0
      {"-1\r\r", 1, ""},
      {"99\r\r", 1, ""},
  };
  message_file("A.RTY", 1);
  message_file("B.RTY", 2);
  message_file("C.RTY", 3);
  for (const Case& c : cases) {
    std::strcpy(memory_text(1), "untouched");
    EXPECT_EQ(select(nullptr, c.answer), c.result) << c.answer;
    EXPECT_EQ(memory1(), c.memory1) << c.answer;
    EXPECT_EQ(station.keys.pending(), 0u) << c.answer;
    EXPECT_EQ(platform::dos_keyboard_status(), 0) << c.answer << ": every line was read";
    if (c.result == 1) {
      EXPECT_NE(station.screen_text().find(" INPUT FILE ERROR !!"), std::string::npos) << c.answer;
    }
  }
}

// E is one dot, while 7 and 3 have five elements each, so leaving with x gives 11 tones. Only the
// value 06h is counted, as it switches the buzzer on.
TEST_F(SelectionTest, PromptsSoundEBeforeTheAnswerAnd73OnLeaving) {
  MorseSpeed = 5;
  message_file("A.RTY", 1);
  EXPECT_EQ(select(nullptr, "x\r"), -1);
  int tones = 0;
  for (uint8_t value : station.writes_to(0x37)) tones += value == 0x06;
  EXPECT_EQ(tones, 1 + 5 + 5);
}

TEST_F(SelectionTest, NoMessageFileSaysSoAndWaitsForReturn) {
  // The typed word must hold no x, since that key would leave with -1 before the return is
  // reached.
  EXPECT_EQ(select(nullptr, "anything\r"), 1);
  EXPECT_EQ(station.row_trimmed(3), " I CAN NOT FIND [MESAGE FILE] !!");
  EXPECT_EQ(station.row_text(5).substr(0, 23), " PLEASE PUSH [RETURN]  ");
  EXPECT_EQ(station.keys.pending(), 0u);
}

TEST_F(SelectionTest, NoMessageFileCanBeLeftWithXOrEsc) {
  struct Case {
    const char* keys;
    bool ended;
    int result;
    size_t left;
  } cases[] = {
      {"x", false, -1, 0},
      {"X", false, -1, 0},
      {"\x1b", false, -1, 0},
      {"ab\x1bmore", false, -1, 4},   // the key that leaves is the last one taken
      {"ab\r", false, 1, 0},
      {"", true, -1, 0},               // no key can ever come
  };
  MorseSpeed = 5;
  for (const Case& c : cases) {
    station.keys.end_after_script = c.ended;
    // The station keeps the port writes of all the cases, so only those from this index on belong
    // to the present one.
    size_t tones_before = station.writes_to(0x37).size();
    EXPECT_EQ(select(nullptr, c.keys), c.result) << c.keys;
    size_t left = 0;
    // Counts the keys left over and also takes them out, so that the next case starts with an
    // empty keyboard. After "ab", Esc and "more" these are the 4 letters of "more".
    for (; platform::dos_keyboard_status() != 0; ++left) platform::dos_console_input();
    EXPECT_EQ(left, c.left) << c.keys;
    int tones = 0;
    auto writes = station.writes_to(0x37);
    for (size_t i = tones_before; i < writes.size(); ++i) tones += writes[i] == 0x06;
    // No E is sounded here, since there is no list to choose from: leaving gives 10 tones and
    // return gives none.
    EXPECT_EQ(tones, c.result == -1 ? 5 + 5 : 0) << c.keys << ": 7 and 3 on leaving";
  }
}

TEST_F(SelectionTest, EveryCallSavesTheConsoleKeysAndEmptiesTheProgramOnes) {
  message_file("A.RTY", 1);
  function_key_put(1, "old call");
  // A copy taken before the call, so the saved keys are compared with the console's table as it
  // stood then.
  std::array<uint8_t, 400> console_own = station.machine.function_keys.table;
  EXPECT_EQ(select(nullptr, "x\r"), -1);
  EXPECT_EQ(function_key_text(1)[0], '\0');
  EXPECT_EQ(std::memcmp(SavedFunctionKeys, console_own.data(), 400), 0);
}

TEST_F(SelectionTest, EndOfInputLeavesAsX) {
  message_file("A.RTY", 1);
  station.keys.end_after_script = true;
  EXPECT_EQ(select(nullptr, ""), -1);
}

}  // namespace
}  // namespace kenbey
