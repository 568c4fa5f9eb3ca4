/*
 * Checks how terminal input becomes PC-98 key events, front panel keys and decisions about ESC.
 * The tests are tables of input and expected result, run through pure calls with no terminal
 * opened. A flag passed with each code says whether it is a character or a curses key code, since
 * the two number ranges overlap. The number of the function key that stands for SHIFT+F1 is passed
 * in as well, because terminals differ on it.
 */
#include "host/terminal/key_map.h"

#include <gtest/gtest.h>

#include <curses.h>

#include <vector>

namespace {

using pc98::KeyEvent;

// One expected event; value is 0 for kinds that carry no byte or function key number.
struct Expected {
  KeyEvent::Kind kind;
  uint8_t value;
};

// The count is asserted first because the loop indexes got.events by the length of want. A failed
// ASSERT leaves only this helper, so the caller's table goes on with its next row, and what names
// the row that failed.
void expect_events(const host::KeyEvents& got, const std::vector<Expected>& want,
                   const char* what) {
  ASSERT_EQ(got.count, static_cast<int>(want.size())) << what;
  int i = 0;
  for (const Expected& e : want) {
    EXPECT_EQ(got.events[i].kind, e.kind) << what;
    EXPECT_EQ(got.events[i].value, e.value) << what;
    ++i;
  }
}

// Control characters such as Ctrl-C and Ctrl-S must arrive as ordinary bytes, not act on the
// terminal. Both 0x7F and 0x08 give 0x08. A two-byte character gives two events, lead byte first,
// as 0x82 then 0xA0; one with no PC-98 code gives none.
TEST(KeyMap, Characters) {
  struct Case {
    uint32_t c;
    std::vector<Expected> events;
    const char* what;
  } cases[] = {
      {'a', {{KeyEvent::kByte, 'a'}}, "a letter"},
      {'^', {{KeyEvent::kByte, '^'}}, "the transmit key"},
      {'\\', {{KeyEvent::kByte, '\\'}}, "the end mark"},
      {0x0D, {{KeyEvent::kByte, 0x0D}}, "Enter"},
      {0x0A, {{KeyEvent::kByte, 0x0A}}, "Ctrl-J stays a line feed"},
      {0x7F, {{KeyEvent::kByte, 0x08}}, "Backspace as Linux terminals send it"},
      {0x08, {{KeyEvent::kByte, 0x08}}, "Ctrl-H"},
      {0x1B, {{KeyEvent::kByte, 0x1B}}, "ESC"},
      {0x03, {{KeyEvent::kByte, 0x03}}, "Ctrl-C is a key"},
      {0x13, {{KeyEvent::kByte, 0x13}}, "Ctrl-S is a key"},
      {0x11, {{KeyEvent::kByte, 0x11}}, "Ctrl-Q is a key"},
      {0x1A, {{KeyEvent::kByte, 0x1A}}, "Ctrl-Z is a key"},
      {0x01, {{KeyEvent::kByte, 0x01}}, "Ctrl-A"},
      {U'ｱ', {{KeyEvent::kByte, 0xB1}}, "half-width katakana"},
      {U'ｰ', {{KeyEvent::kByte, 0xB0}}, "the prolonged-sound mark"},
      {U'あ', {{KeyEvent::kByte, 0x82}, {KeyEvent::kByte, 0xA0}}, "Shift-JIS"},
      {U'🙂', {}, "nothing the PC-98 has"},
  };
  for (const Case& c : cases) expect_events(host::key_events(false, c.c, 13), c.events, c.what);
}

// Shifted function keys are counted from shift_f1: with 13, KEY_F(22) is 22 - 13 + 1 = 10, and
// with 11, KEY_F(20) is also 10. KEY_F(11) therefore gives nothing on xterm but SHIFT+F1 on the
// Linux console. The Page keys look crossed but are not: Page Down is ROLL UP, named for the way
// the text moves.
TEST(KeyMap, KeysOfTheTerminal) {
  struct Case {
    int key;
    int shift_f1;
    std::vector<Expected> events;
    const char* what;
  } cases[] = {
      {KEY_F(1), 13, {{KeyEvent::kFunction, 1}}, "F1"},
      {KEY_F(10), 13, {{KeyEvent::kFunction, 10}}, "F10"},
      {KEY_F(13), 13, {{KeyEvent::kShiftFunction, 1}}, "SHIFT+F1 on xterm"},
      {KEY_F(22), 13, {{KeyEvent::kShiftFunction, 10}}, "SHIFT+F10 on xterm"},
      {KEY_F(11), 13, {}, "F11 on xterm"},
      {KEY_F(11), 11, {{KeyEvent::kShiftFunction, 1}}, "SHIFT+F1 on the Linux console"},
      {KEY_F(20), 11, {{KeyEvent::kShiftFunction, 10}}, "SHIFT+F10 on the Linux console"},
      {KEY_ENTER, 13, {{KeyEvent::kByte, 0x0D}}, "keypad Enter"},
      {KEY_BACKSPACE, 13, {{KeyEvent::kByte, 0x08}}, "Backspace"},
      {KEY_UP, 13, {{KeyEvent::kUp, 0}}, "up"},
      {KEY_DOWN, 13, {{KeyEvent::kDown, 0}}, "down"},
      {KEY_LEFT, 13, {{KeyEvent::kLeft, 0}}, "left"},
      {KEY_RIGHT, 13, {{KeyEvent::kRight, 0}}, "right"},
      {KEY_IC, 13, {{KeyEvent::kInsert, 0}}, "Insert"},
      {KEY_DC, 13, {{KeyEvent::kDelete, 0}}, "Delete"},
      {KEY_HOME, 13, {{KeyEvent::kHome, 0}}, "Home"},
      {KEY_END, 13, {{KeyEvent::kHelp, 0}}, "End"},
      {KEY_NPAGE, 13, {{KeyEvent::kRollUp, 0}}, "Page Down"},
      {KEY_PPAGE, 13, {{KeyEvent::kRollDown, 0}}, "Page Up"},
      {KEY_MOUSE, 13, {}, "a mouse event"},
  };
  for (const Case& c : cases)
    expect_events(host::key_events(true, static_cast<uint32_t>(c.key), c.shift_f1), c.events,
                  c.what);
}

// The Linux console is the exception; other names, and a null one, get 13.
TEST(KeyMap, ShiftF1ByTerminal) {
  EXPECT_EQ(host::shift_f1_key_number("linux"), 11);
  EXPECT_EQ(host::shift_f1_key_number("xterm-256color"), 13);
  EXPECT_EQ(host::shift_f1_key_number("tmux-256color"), 13);
  EXPECT_EQ(host::shift_f1_key_number(nullptr), 13);
}

TEST(KeyMap, AltLettersAreTheFrontPanelInEitherCaseAndNothingElseIs) {
  using host::PanelKey;
  // The rows near the end look like letters once bits are cut off: 'R' + 0x80 is 'R' in its low
  // seven bits, and 0xFF72 ends in 0x72, which is 'r'. The whole code has to be compared, and a
  // key code is never a panel key.
  struct Case {
    bool key_code;
    uint32_t c;
    PanelKey key;
  } cases[] = {
      {false, 'r', PanelKey::kReverse},      {false, 'R', PanelKey::kReverse},
      {false, 'u', PanelKey::kMarkUp},       {false, 'U', PanelKey::kMarkUp},
      {false, 'd', PanelKey::kMarkDown},     {false, 'D', PanelKey::kMarkDown},
      {false, 's', PanelKey::kNextShift},    {false, 'S', PanelKey::kNextShift},
      {false, 'a', PanelKey::kAfc},          {false, 'A', PanelKey::kAfc},
      {false, 'h', PanelKey::kSquelchUp},    {false, 'H', PanelKey::kSquelchUp},
      {false, 'l', PanelKey::kSquelchDown},  {false, 'L', PanelKey::kSquelchDown},
      {false, 'o', PanelKey::kUsos},         {false, 'O', PanelKey::kUsos},
      {false, 'w', PanelKey::kWriteSettings}, {false, 'W', PanelKey::kWriteSettings},
      {false, 't', PanelKey::kSnap},         {false, 'T', PanelKey::kSnap},
      {false, 'x', PanelKey::kNone},         {false, 'X', PanelKey::kNone},
      {false, '2', PanelKey::kNone},         {false, '[', PanelKey::kNone},
      {false, 0x1B, PanelKey::kNone},        {false, 0x01, PanelKey::kNone},
      {false, 'R' + 0x80, PanelKey::kNone},  {false, 0xFF72, PanelKey::kNone},
      {true, static_cast<uint32_t>(KEY_F(1)), PanelKey::kNone},
      {true, static_cast<uint32_t>(KEY_UP), PanelKey::kNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::panel_key_after_escape(c.key_code, c.c), c.key) << std::hex << c.c;
}

TEST(KeyMap, EscapeFollowedAtOnceByALetterIsNeverTheEscapeKey) {
  using host::AfterEscape;
  struct Case {
    bool key_code;
    uint32_t c;
    // Whether more input follows the character. 'O' is the one character tested both ways: alone
    // it is Shift+Alt+O, but with more behind it, it starts a key sequence and is dropped. Small
    // 'o' stays a panel key even then.
    bool more;
    AfterEscape after;
  } cases[] = {
      {false, 'u', false, AfterEscape::kPanel},   {false, 'U', true, AfterEscape::kPanel},
      {false, 'O', false, AfterEscape::kPanel},   // Shift+Alt+O
      {false, 'O', true, AfterEscape::kDropped},  // ESC O P: a key ncurses did not decode
      {false, 'o', true, AfterEscape::kPanel},
      {false, 'x', false, AfterEscape::kDropped}, {false, 'Q', false, AfterEscape::kDropped},
      {false, 0x1B, false, AfterEscape::kEscapeKey},  // ESC ESC: two ESC keys
      {false, '1', false, AfterEscape::kSignal},      {false, '9', true, AfterEscape::kSignal},
      {false, '0', false, AfterEscape::kEscapeKey},   {false, '\r', false, AfterEscape::kEscapeKey},
      {false, '[', true, AfterEscape::kEscapeKey},
      {true, static_cast<uint32_t>(KEY_F(1)), false, AfterEscape::kEscapeKey},
  };
  // Letters without a panel key are dropped, so that a mistyped Alt letter does not act as ESC.
  // Digits 1 and 9 are signals, while 0 falls back to the ESC key.
  for (const Case& c : cases)
    EXPECT_EQ(host::after_escape(c.key_code, c.c, c.more), c.after) << std::hex << c.c << c.more;
}

}  // namespace
