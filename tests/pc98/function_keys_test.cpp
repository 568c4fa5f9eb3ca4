// The console's function keys: the 400-byte table, the expansion into key
// codes and the labels of line 25.
#include "pc98/function_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pc98/keyboard.h"

namespace {

using pc98::FunctionKeys;
using pc98::KeyEvent;
using pc98::Keyboard;

// Returns the codes one key event produces. Each call uses a new Keyboard, so nothing is left over
// from an earlier key.
std::string typed(const FunctionKeys& keys, KeyEvent event) {
  Keyboard keyboard;
  keys.expand(event, keyboard);
  std::string out;
  while (!keyboard.empty()) out += static_cast<char>(keyboard.pop());
  return out;
}

// n counts from 1 as on the keys and is not checked, so the tests can also pass 0 and 11.
KeyEvent f(int n) { return {KeyEvent::kFunction, static_cast<uint8_t>(n)}; }
KeyEvent shift_f(int n) { return {KeyEvent::kShiftFunction, static_cast<uint8_t>(n)}; }

// Clears the whole 16-byte entry first, so the end of a longer old text cannot remain behind the
// new one. text must not be longer than 16 bytes.
void set_text(uint8_t* table, size_t offset, const char* text) {
  std::memset(table + offset, 0, 16);
  std::memcpy(table + offset, text, std::strlen(text));
}

TEST(FunctionKeys, ConsoleDefinitionsLabelTheKeysAndSendTheCursorCodes) {
  FunctionKeys keys;
  EXPECT_EQ(keys.label(1), " C1  ");
  EXPECT_EQ(keys.label(6), "VOID ");
  EXPECT_EQ(keys.label(10), " ^Z  ");
  // These entries have a label but no text to send, so pressing the keys types nothing.
  for (int n = 1; n <= 10; ++n) {
    EXPECT_EQ(typed(keys, f(n)), "") << n;
    EXPECT_EQ(typed(keys, shift_f(n)), "") << n;
  }
  EXPECT_EQ(typed(keys, {KeyEvent::kUp, 0}), "\x0b");
  EXPECT_EQ(typed(keys, {KeyEvent::kDown, 0}), "\x0a");
  EXPECT_EQ(typed(keys, {KeyEvent::kLeft, 0}), "\x08");
  EXPECT_EQ(typed(keys, {KeyEvent::kRight, 0}), "\x0c");
  EXPECT_EQ(typed(keys, {KeyEvent::kInsert, 0}), "\x12");
  EXPECT_EQ(typed(keys, {KeyEvent::kDelete, 0}), "\x7f");
  EXPECT_EQ(typed(keys, {KeyEvent::kHome, 0}), "\x1e");
  EXPECT_EQ(typed(keys, {KeyEvent::kHelp, 0}), "");
  EXPECT_EQ(typed(keys, {KeyEvent::kRollUp, 0}), "");
  EXPECT_EQ(typed(keys, {KeyEvent::kRollDown, 0}), "");
  EXPECT_EQ(typed(keys, {KeyEvent::kByte, 'q'}), "q");
}

TEST(FunctionKeys, SetKeysTypeTheirTextsAtOnce) {
  FunctionKeys keys;
  uint8_t table[400];
  // Starting from the current table keeps the entries that are not set below, such as F2, as they
  // were.
  keys.read_all(table);
  set_text(table, 0, "JA1ABC ");
  set_text(table, 16 * 2, "599 BK\r");
  set_text(table, 16 * 9, "001 ");
  // The shifted keys follow the ten plain ones, 10 * 16 = 160 bytes in. The remaining keys start
  // at 320 with 8 bytes each.
  set_text(table, 160 + 16 * 4, "shifted F5");
  table[320] = 'U';   // the up key, two codes
  table[321] = 'P';
  uint32_t before = keys.generation;
  keys.write_all(table);
  // A changed number lets a holder of the old one notice that the table is new.
  EXPECT_NE(keys.generation, before);

  EXPECT_EQ(typed(keys, f(1)), "JA1ABC ");
  EXPECT_EQ(typed(keys, f(3)), "599 BK\r");
  EXPECT_EQ(typed(keys, f(10)), "001 ");
  EXPECT_EQ(typed(keys, f(2)), "");
  EXPECT_EQ(typed(keys, shift_f(5)), "shifted F5");
  EXPECT_EQ(typed(keys, {KeyEvent::kUp, 0}), "UP");
  EXPECT_EQ(keys.label(1), "JA1ABC");
  EXPECT_EQ(keys.label(3), "599 BK");
  // Labels stop after six characters, so "shifted F5" is cut while the key still sends its full
  // text.
  EXPECT_EQ(keys.label(5, true), "shifte");

  uint8_t back[400];
  keys.read_all(back);
  EXPECT_EQ(std::memcmp(table, back, 400), 0);
}

TEST(FunctionKeys, LabelMarkSeparatesLabelFromText) {
  FunctionKeys keys;
  uint8_t table[400] = {};
  // The mark 0xFE is followed by five label characters, and only what comes after them is typed.
  // The literal is split so that the C does not join the hex escape.
  const char entry[] = "\xfe" "CALL " "DE JA1\r";
  std::memcpy(table, entry, sizeof entry - 1);
  set_text(table, 16, "\x1b" "ab\tc");   // control codes show as blanks
  keys.write_all(table);
  EXPECT_EQ(keys.label(1), "CALL ");
  EXPECT_EQ(typed(keys, f(1)), "DE JA1\r");
  EXPECT_EQ(keys.label(2), " ab c");
  EXPECT_EQ(typed(keys, f(2)), "\x1b" "ab\tc");
}

TEST(FunctionKeys, ExpansionStaysInsideItsEntry) {
  FunctionKeys keys;
  uint8_t table[400];
  // With no zero in the table, only the entry size can end a text: 16 bytes for function keys and
  // 8 for the others.
  std::memset(table, 'z', sizeof table);   // no terminator anywhere
  keys.write_all(table);
  EXPECT_EQ(typed(keys, f(1)).size(), 16u);
  EXPECT_EQ(typed(keys, shift_f(10)).size(), 16u);
  EXPECT_EQ(typed(keys, {KeyEvent::kRollDown, 0}).size(), 8u);
  // Key numbers outside 1 to 10 give nothing, instead of reading a neighbouring entry.
  EXPECT_EQ(typed(keys, f(0)), "");
  EXPECT_EQ(typed(keys, f(11)), "");
  EXPECT_EQ(keys.label(0), "");
  EXPECT_EQ(keys.label(11), "");
}

}  // namespace
