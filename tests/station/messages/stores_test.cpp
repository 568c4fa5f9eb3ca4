// The built-in texts that the slots get from the call sign.
#include "messages/stores.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kenbey {
namespace {

TEST(StoresTest, BuiltInTextsFromTheCallSign) {
  std::memset(MacroSlots, 0x55, sizeof MacroSlots);   // whatever was there before
  load_builtin_messages("Q0QQQ");
  struct Case {
    int slot;
    std::string text;
  } cases[] = {
      {0, "CQ CQ CQ CQ DE Q0QQQ Q0QQQ Q0QQQ \n"},
      {1, "CQ CQ CQ CQ DE "}, {2, "CQ CQ CQ CQ DE "}, {3, "\n"}, {4, "\n"},
      {5, "DE Q0QQQ "},
      {6, "\n"},
      {7, "a quick brown fox jumped over the lasy dogs back\n"},
      {8, "QRZ? QRZ? QRZ?  DE Q0QQQ"},
      {9, "YOU ARE 59925 59925 59925 HOW CPY ? BK BK\n\\"},
      {13, "\n"}, {14, "\n"}, {16, "\n"}, {19, "\n"}, {20, "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(std::string(macro_slot(c.slot)), c.text) << "slot " << c.slot;
  EXPECT_EQ(std::strlen(MacroSlots), 34u);
  for (int empty : {10, 11, 12, 15, 17, 18, 21, 22, 23, 24, 25})
    EXPECT_EQ(macro_slot(empty)[0], '\0') << "slot " << empty;
}

TEST(StoresTest, LongestCallSignFitsEverySlot) {
  std::string call(108, 'W');
  load_builtin_messages(call.c_str());
  EXPECT_EQ(std::string(macro_slot(8)), "QRZ? QRZ? QRZ?  DE " + call);
  EXPECT_EQ(std::string(macro_slot(5)), "DE " + call + " ");
  // The CQ text runs on over slots 1 to 3 and ends with its line break.
  std::string cq = MacroSlots;
  EXPECT_EQ(cq, "CQ CQ CQ CQ DE " + call + " " + call + " " + call + " \n");
  EXPECT_LE(cq.size(), 500u);
  EXPECT_EQ(std::string(macro_slot(4)), "\n");
}

}  // namespace
}  // namespace kenbey
