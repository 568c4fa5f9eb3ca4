// The configuration reader: the two blocks, their keys in the first column,
// the values and the monochrome override.
#include "config/configuration.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/console.h"
#include "support/harness.h"

namespace kenbey {
namespace {

using kenbey_test::TestStation;

// The settings are globals that outlive a test, while the station and its files are made anew for
// each one. Clearing the globals in SetUp keeps the tests independent of their order.
class ConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  static void reset() {
    // Assigning a fresh object brings back the defaults written in the type itself, so they are
    // not repeated here.
    AutoCqSettings = AutoCqSettingsStore{};
    LineColours = LineColourSettings{};
    crtmode = 0;
  }
  void read(const std::string& content) {
    // Without this, a value left by the previous case could pass for one read from the file, and
    // keys the file leaves out would not show their defaults.
    reset();
    station.write_file("kenbey.cfg", content);
    read_configuration();
  }
  TestStation station;
};

TEST_F(ConfigurationTest, NoFileLeavesTheDefaults) {
  // A value that differs from the default of 3, so that the check below shows the reset at work.
  AutoCqSettings.repeat_line = 9;   // the defaults are the stores' own
  reset();
  read_configuration();
  EXPECT_EQ(AutoCqSettings.autocq, 0);
  EXPECT_EQ(AutoCqSettings.repeat_line, 3);
  EXPECT_EQ(AutoCqSettings.repeat_cont, 5);
  EXPECT_EQ(AutoCqSettings.repeat_intv, 20);
  EXPECT_EQ(crtmode, 0);
  const LineColourSettings& c = LineColours;
  EXPECT_EQ((std::vector<int>{c.line0, c.line1, c.line23, c.line24, c.line25, c.messel}),
            (std::vector<int>{37, 37, 37, 32, 37, 32}));
}

TEST_F(ConfigurationTest, ExampleSetsBothBlocks) {
  // The lone semicolon between the two groups is needed: it closes the first block, and crtmode
  // opens nothing while that block is still open. The value 0 lets the file's colours stand, and
  // line24, which is not named, keeps its default 32.
  read("; station settings\r\nautocq=0\r\nrepeat_line=2\r\nrepeat_cont=10\r\nrepeat_intv=30\r\n;\r\n"
       "crtmode=0\r\nline1=36\r\nmessel=33\r\n;\r\n");
  EXPECT_EQ(AutoCqSettings.repeat_line, 2);
  EXPECT_EQ(AutoCqSettings.repeat_cont, 10);
  EXPECT_EQ(AutoCqSettings.repeat_intv, 30);
  EXPECT_EQ(LineColours.line1, 36);
  EXPECT_EQ(LineColours.messel, 33);
  EXPECT_EQ(LineColours.line24, 32);
}

// The setting is a function, not a value, because it has to be looked up after the case's file has
// been read.
struct LineCase {
  const char* what;
  std::string file;
  std::function<int()> setting;
  int expected;
};

// Where a line must have no effect, the expected value is the default: 3 for repeat_line, 5 for
// repeat_cont, 20 for repeat_intv, 37 for line1 and 32 for line24. The words that open a block are
// accepted in upper case, the keys inside it are not.
TEST_F(ConfigurationTest, LineRules) {
  auto repeat_line = [] { return AutoCqSettings.repeat_line; };
  auto repeat_cont = [] { return AutoCqSettings.repeat_cont; };
  auto repeat_intv = [] { return AutoCqSettings.repeat_intv; };
  auto autocq = [] { return AutoCqSettings.autocq; };
  auto line1 = [] { return LineColours.line1; };
  auto line24 = [] { return LineColours.line24; };
  // Worked numbers: 65537 less 65536 leaves 1. In the long lines, repeat_cont=3 is 13 characters
  // and 114 blanks bring it to 127, so the next piece starts exactly at what follows. A semicolon
  // there counts as being in the first column and ends the block, leaving repeat_intv at 20;
  // repeat_intv=9 there is read as a key of its own and gives 9.
  const LineCase cases[] = {
      {"AUTOCQ opens the block", "AUTOCQ=1\nrepeat_cont=7\n", autocq, 1},
      {"AUTOCQ opens the block (its key)", "AUTOCQ=1\nrepeat_cont=7\n", repeat_cont, 7},
      {"keys in upper case inside a block", "AUTOCQ=1\nREPEAT_LINE=2\n", repeat_line, 3},
      {"blanks around the =", "autocq=0\nrepeat_line = 7\n", repeat_line, 7},
      {"a value that is no number", "autocq=0\nrepeat_intv=x\n", repeat_intv, 0},
      {"the key alone, without =", "autocq=0\nrepeat_intv\n", repeat_intv, 0},
      {"anything between key and =", "autocq=0\nrepeat_intv of the pause: =45\n", repeat_intv, 45},
      {"digits end at the first other character", "autocq=0\nrepeat_cont=12ab\n", repeat_cont, 12},
      {"a sign", "autocq=0\nrepeat_cont=-4\n", repeat_cont, -4},
      {"16-bit values wrap unseen", "autocq=0\nrepeat_intv=65537\n", repeat_intv, 1},
      {"leading blanks hide a key", "autocq=0\n repeat_cont=9\n", repeat_cont, 5},
      {"a key outside its block", "line1=31\n", line1, 37},
      {"a key of the other block", "autocq=0\nline1=31\n", line1, 37},
      {"a comment ends the block", "autocq=0\n; end\nrepeat_intv=9\n", repeat_intv, 20},
      {"the block ends with the file", "autocq=2\nrepeat_intv=9", repeat_intv, 9},
      {"a block may come again", "autocq=0\nrepeat_cont=2\n;\nautocq=0\nrepeat_cont=8\n;\n",
       repeat_cont, 8},
      {"crtmode inside the other block opens nothing",
       "autocq=0\ncrtmode=1\nline24=30\n;\n", line24, 32},
      {"crtmode in upper case opens the colour block", "CRTMODE=0\nline24=34\n", line24, 34},
      {"monochrome overrides the file", "crtmode=1\nline1=31\n;\n", line1, 37},
      {"monochrome overrides line24", "crtmode=1\nline24=32\n;\n", line24, 37},
      {"colour values are not checked", "crtmode=0\nline1=99\n", line1, 99},
      {"repeat_line above 20 is held at 20", "autocq=0\nrepeat_line=500\n", repeat_line, 20},
      {"negative repeat_line is held at 0", "autocq=0\nrepeat_line=-1\n", repeat_line, 0},
      {"the host's own settings are passed over",
       "port=serial:/dev/ttyUSB0\ncs=on\naudio_in=default\nautocq=0\nrepeat_cont=6\n;\n",
       repeat_cont, 6},
      {"a long line is read in pieces of 127 characters",
       "autocq=0\nrepeat_cont=3" + std::string(114, ' ') + ";\nrepeat_intv=9\n", repeat_intv, 20},
      {"the pieces of a long line inside a block",
       "autocq=0\nrepeat_cont=3" + std::string(114, ' ') + "repeat_intv=9\n", repeat_intv, 9},
  };
  for (const LineCase& c : cases) {
    // Each read starts from the defaults, so the cases may stand in any order.
    read(c.file);
    EXPECT_EQ(c.setting(), c.expected) << c.what;
  }
}

TEST_F(ConfigurationTest, MonochromeSetsAllSixColours) {
  // line1 and line24 are left out on purpose. As line24 defaults to 32, finding 37 there shows
  // that monochrome sets the colours itself and does not merely ignore the file's values.
  read("crtmode=1\nline0=31\nline23=33\nline25=35\nmessel=36\n;\n");
  EXPECT_EQ(crtmode, 1);
  const LineColourSettings& c = LineColours;
  // The parentheses ask for six elements of 37; braces would make a vector of the two numbers 6
  // and 37.
  EXPECT_EQ((std::vector<int>{c.line0, c.line1, c.line23, c.line24, c.line25, c.messel}),
            (std::vector<int>(6, 37)));
}

}  // namespace
}  // namespace kenbey
