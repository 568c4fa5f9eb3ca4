// The message-file loader: sections, their end lines, the limits of each
// store and the lines that mean nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "messages/messages.h"
#include "messages/stores.h"
#include "support/harness.h"

namespace kenbey {
namespace {

using kenbey_test::TestStation;

// Feeds small message files to the loader and reads back the stores they fill: the CQ text, the
// numbered memories, the lettered slots and the function keys. At the outer level the start of a
// line decides which section opens. CQ and memory sections then run to an end line, while key and
// slot sections take exactly one line. The stores are globals, so SetUp gives them a known content
// against which a test can see what a file left alone.
constexpr char kBuiltInCq[] = "CQ CQ CQ CQ DE Q0QQQ Q0QQQ Q0QQQ \n";

class MessageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    load_builtin_messages("Q0QQQ");
    std::memset(MemoryBank, 0, sizeof MemoryBank);
    std::memset(FunctionKeyTable, 0, sizeof FunctionKeyTable);
  }
  // The name is written in lower case and loaded in capitals; both must lead to the same file.
  int load(const std::string& content) {
    station.write_file("test.rty", content);
    return load_message_file("TEST.RTY");
  }
  // The CQ text begins where slot 0 does but may run on through the slots after it, so it is read
  // from the start of the array.
  static std::string cq() { return MacroSlots; }
  static std::string memory(int m) { return memory_text(m); }
  static std::string slot(int k) { return macro_slot(k); }
  static std::string key(int n) { return function_key_text(n); }

  TestStation station;
};

TEST_F(MessageFileTest, ExampleFileSetsWhatItNames) {
  ASSERT_EQ(load("; messages for an evening of ragchewing\r\n"
                 "TITLE\r\nevening ragchew\r\n"
                 "c\r\nCQ CQ CQ DE Q0QQQ Q0QQQ Q0QQQ PSE K\r\nCQ END\r\n"
                 "MES1\r\nUR RST 599 599 599\r\nQTH IS TOKYO TOKYO\r\nMES\r\n"
                 "FKY 01\r\n599 599\r\n"
                 "SLOT J\r\nTNX FER CALL\r\n"),
            0);
  // The files end their lines with CR LF, but only the LF is stored; a key text loses its line
  // break altogether.
  EXPECT_EQ(cq(), "CQ CQ CQ DE Q0QQQ Q0QQQ Q0QQQ PSE K\n");
  EXPECT_EQ(memory(1), "UR RST 599 599 599\nQTH IS TOKYO TOKYO\n");
  EXPECT_EQ(key(1), "599 599");
  // A slot's number is its letter's place in the alphabet: J is 10, U is 21, Y is 25.
  EXPECT_EQ(slot(10), "TNX FER CALL\n");
  EXPECT_EQ(memory(0), "");
  EXPECT_EQ(slot(5), "DE Q0QQQ ") << "built-in texts stay";
  for (int n = 2; n <= 10; ++n) EXPECT_EQ(key(n), "") << n;
}

// The check is a function because the cases look into different stores; it runs after the load has
// returned 0.
struct SectionCase {
  const char* what;
  std::string file;
  std::function<void()> check;
};

TEST_F(MessageFileTest, SectionRules) {
  const std::string sixty(59, 'x');
  const std::string hundred(100, 'h');
  // In the long-line case the semicolon and 126 dashes make up the first 127 characters, so the C
  // behind them is read as a line of its own and opens a CQ section.
  const SectionCase cases[] = {
      {"a title beginning with C opens a CQ section",
       "TITLE\nContest set\nCQ TEST Q0QQQ\nCQ END\n",
       [] { EXPECT_EQ(cq(), "CQ TEST Q0QQQ\n"); }},
      {"MES2 ends the section of memory 1 and opens nothing",
       "MES1\ntext one\nMES2\ntext two\nMES\ntext three\nMES\n",
       [] {
         // MES2 only closes memory 1, so "text two" is read at the outer level and means nothing.
         // The next MES then opens memory 0, which receives "text three".
         EXPECT_EQ(memory(1), "text one\n");
         EXPECT_EQ(memory(2), "");
         EXPECT_EQ(memory(0), "text three\n");
       }},
      {"cq end in lower case is CQ text",
       "c\nLINE1\ncq end\nLINE2\nCQ END\n",
       [] { EXPECT_EQ(cq(), "LINE1\ncq end\nLINE2\n"); }},
      {"a 600-character CQ section keeps its first 500 characters",
       "C\n" + [&] { std::string s; for (int i = 0; i < 10; ++i) s += sixty + "\n"; return s; }() + "CQ END\n",
       [sixty] {
         std::string all;
         for (int i = 0; i < 10; ++i) all += sixty + "\n";
         // Each line is 59 characters and a break, so the cut at 500 falls after eight whole lines
         // (480) and 20 characters of the ninth.
         EXPECT_EQ(cq(), all.substr(0, 500));
         // Slot 4 holds this line break from the built-in texts; a CQ text running too far would
         // overwrite it.
         EXPECT_EQ(slot(4), "\n") << "nothing past the CQ area";
       }},
      {"a CQ section without content keeps the CQ text",
       "CQ\nCQ END\n", [] { EXPECT_EQ(cq(), kBuiltInCq); }},
      {"a CQ section ends with the file", "C\nCQ LAST\nGOES ON",
       [] { EXPECT_EQ(cq(), "CQ LAST\nGOES ON"); }},
      {"a 20-character key text keeps 15 characters", "FKY 01\nABCDEFGHIJKLMNOPQRST\n",
       [] { EXPECT_EQ(key(1), "ABCDEFGHIJKLMNO"); }},
      {"key numbers in the fifth and sixth characters",
       "FKY 3\nthree\nFKY 10\nten\nfky 09\nnine\nF   7\nseven\n",
       [] {
         // Only the first letter and the two number places count: "F   7" gives key 7, and "FKY
         // 3", with nothing in the sixth place, gives key 3.
         EXPECT_EQ(key(3), "three");
         EXPECT_EQ(key(10), "ten");
         EXPECT_EQ(key(9), "nine");
         EXPECT_EQ(key(7), "seven");
       }},
      {"key 11 stores nothing and its line is consumed", "FKY 11\nCQ NOT A SECTION\nCQ END\n",
       [] {
         EXPECT_EQ(cq(), kBuiltInCq) << "CQ END at the outer level opened the section";
         for (int n = 1; n <= 10; ++n) EXPECT_EQ(key(n), "") << n;
       }},
      {"a key text beginning with S is only a key text", "FKY 02\nSLOT J\nMES3\nthree\nMES\n",
       [] {
         EXPECT_EQ(key(2), "SLOT J");
         EXPECT_EQ(slot(10), "");
         // MES3 opens its section because the key took one line and the loader was back at the
         // outer level.
         EXPECT_EQ(memory(3), "three\n");
       }},
      {"a comment in place of a key text", "FKY 04\n; nothing\n",
       [] { EXPECT_EQ(key(4), ""); }},
      {"a slot text of 100 characters keeps 80 and no line break", "SLOT K\n" + hundred + "\n",
       [hundred] { EXPECT_EQ(slot(11), hundred.substr(0, 80)); }},
      {"every accepted slot letter", "SLOT J\nj\nSLOT L\nl\nSLOT O\no\nSLOT Y\ny\n",
       [] {
         EXPECT_EQ(slot(10), "j\n");
         EXPECT_EQ(slot(12), "l\n");
         EXPECT_EQ(slot(15), "o\n");
         EXPECT_EQ(slot(25), "y\n");
       }},
      {"refused slot letters consume their line",
       "SLOT j\nCQ ONE\nSLOT A\nCQ TWO\nSLOT Z\nCQ THREE\nSLOT S\nCQ FOUR\nSLOT E\nCQ FIVE\n",
       [] {
         // Each refused slot is followed by a line beginning with C. Were that line not consumed,
         // it would open a CQ section and replace the built-in text.
         EXPECT_EQ(cq(), kBuiltInCq);
         EXPECT_EQ(slot(5), "DE Q0QQQ ");
         EXPECT_EQ(slot(19), "\n");
       }},
      {"a stray CQ END opens a CQ section", "CQ END\nNEW CQ\nCQ END\n",
       [] { EXPECT_EQ(cq(), "NEW CQ\n"); }},
      {"a stray MES opens memory 0", "MES\nmemory zero\nMES\n",
       [] { EXPECT_EQ(memory(0), "memory zero\n"); }},
      {"memory digits, and memory 0 for anything else", "mes7\nseven\nMES\nM\nzero\nMES\n",
       [] {
         EXPECT_EQ(memory(7), "seven\n");
         EXPECT_EQ(memory(0), "zero\n");
       }},
      {"a long line is read in pieces of 127 characters",
       ";" + std::string(126, '-') + "C\nIN THE CQ\nCQ END\n",
       [] { EXPECT_EQ(cq(), "IN THE CQ\n"); }},
      {"a file of comments changes nothing", "; one\n;two\n",
       [] {
         EXPECT_EQ(cq(), kBuiltInCq);
         for (int m = 0; m < 10; ++m) EXPECT_EQ(memory(m), "") << m;
       }},
  };
  for (const SectionCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Run again by hand because the cases share one fixture; without it a case would see the texts
    // its predecessor loaded.
    SetUp();
    ASSERT_EQ(load(c.file), 0);
    c.check();
  }
}

TEST_F(MessageFileTest, LongMemoryKeepsItsFirst1023CharactersAndNeverSpills) {
  // A marker in the next memory, to show any text written past the end of memory 4.
  std::strcpy(memory_text(5), "KEEP");
  std::string file = "MES4\n";
  std::string text;
  for (int i = 0; i < 20; ++i) text += std::string(99, static_cast<char>('a' + i)) + "\n";
  file += text + "MES\nSLOT U\nafter\n";
  ASSERT_EQ(load(file), 0);
  // Of the 2000 characters in the section, ten whole lines of 100 and 23 characters of the
  // eleventh are kept.
  EXPECT_EQ(memory(4), text.substr(0, 1023));
  EXPECT_EQ(memory(5), "KEEP");
  EXPECT_EQ(slot(21), "after\n") << "the section's further lines were consumed";
}

TEST_F(MessageFileTest, MissingFileEmptiesTheMemoriesOnly) {
  std::strcpy(memory_text(3), "old");
  function_key_put(2, "old key");
  EXPECT_EQ(load_message_file("NOSUCH.RTY"), 1);
  EXPECT_EQ(load_message_file(""), 1);
  // The memories are emptied even though no file could be read, while the CQ text and the keys
  // survive the failure.
  for (int m = 0; m < 10; ++m) EXPECT_EQ(memory(m), "") << m;
  EXPECT_EQ(cq(), kBuiltInCq);
  EXPECT_EQ(key(2), "old key");
  EXPECT_NE(station.screen_text().find(" INPUT FILE ERROR !!"), std::string::npos);
}

TEST_F(MessageFileTest, SecondFileChangesOnlyWhatItNames) {
  ASSERT_EQ(load("MES1\nfirst\nMES\nSLOT R\nslot r\n"), 0);
  ASSERT_EQ(load("MES2\nsecond\nMES\n"), 0);
  // A successful load does not clear the memories first: memory 1 still has the first file's text.
  EXPECT_EQ(memory(1), "first\n");
  EXPECT_EQ(memory(2), "second\n");
  EXPECT_EQ(slot(18), "slot r\n");
}

}  // namespace
}  // namespace kenbey
