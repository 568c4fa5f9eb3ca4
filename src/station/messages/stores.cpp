// The control-key slots, the ten memories, the function-key tables and the
// serial number, and the built-in texts the slots get from the call sign.
#include "messages/stores.h"

#include <cstring>
#include <initializer_list>

namespace kenbey {

char MacroSlots[kSlotCount * kSlotSize];
char MemoryBank[kMemoryCount * kMemorySize];
uint8_t FunctionKeyTable[kFunctionKeyTableSize];
uint8_t SavedFunctionKeys[kFunctionKeyTableSize];
int16_t SerialNumber = 0;

namespace {

// Appends as much of `text` as the store's `room` bytes hold with a terminator.
void append_bounded(char* store, size_t room, const char* text) {
  size_t used = std::strlen(store);
  size_t length = std::strlen(text);
  if (used + length >= room) length = room - 1 - used;
  std::memcpy(store + used, text, length);
  store[used + length] = '\0';
}

void set_slot(int k, const char* text) {
  char* slot = macro_slot(k);
  slot[0] = '\0';
  append_bounded(slot, kSlotSize, text);
}

}  // namespace

void load_builtin_messages(const char* call_sign) {
  if (call_sign == nullptr) call_sign = "";
  set_slot(0, "CQ CQ CQ CQ DE ");
  set_slot(1, "CQ CQ CQ CQ DE ");
  set_slot(2, "CQ CQ CQ CQ DE ");
  set_slot(3, "\n");
  set_slot(4, "\n");
  set_slot(5, "DE ");
  append_bounded(macro_slot(5), kSlotSize, call_sign);
  append_bounded(macro_slot(5), kSlotSize, " ");
  set_slot(6, "\n");
  set_slot(7, "a quick brown fox jumped over the lasy dogs back\n");
  set_slot(8, "QRZ? QRZ? QRZ?  DE ");
  append_bounded(macro_slot(8), kSlotSize, call_sign);
  set_slot(9, "YOU ARE 59925 59925 59925 HOW CPY ? BK BK\n\\");
  for (int k : {10, 11, 12, 15, 17, 18, 21, 22, 23, 24, 25}) set_slot(k, "");
  for (int k : {13, 14, 16, 19, 20}) set_slot(k, "\n");

  // The CQ text runs on over slots 1 to 3, which nobody sends.
  for (int i = 0; i < 3; ++i) {
    append_bounded(MacroSlots, kCqTextLimit + 1, call_sign);
    append_bounded(MacroSlots, kCqTextLimit + 1, " ");
  }
  append_bounded(MacroSlots, kCqTextLimit + 1, "\n");
}

}  // namespace kenbey
