// The console's programmable function keys: the 400-byte table that INT DCh
// reads and sets all at once, and the expansion of a key into its text.
//
// Table layout: bytes 0-159 F1..F10, 16 bytes each (text of at most 15
// characters, zero-terminated); 160-319 SHIFT+F1..SHIFT+F10 likewise; 320-399
// the console's other keys (cursor keys, INS, DEL, ROLL UP/DOWN, HOME, HELP),
// 8 bytes each in the order of KeyEvent's kinds from kUp on.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pc98/host_interfaces.h"
#include "pc98/keyboard.h"

namespace pc98 {

class FunctionKeys {
 public:
  FunctionKeys();   // the console's own definitions
  void read_all(uint8_t out[400]) const;
  void write_all(const uint8_t in[400]);
  // Push the codes that an event types into the keyboard buffer.
  void expand(const KeyEvent& event, Keyboard& keyboard) const;
  // The label line 25 shows for F n (1..10): the key's text, printable.
  std::string label(int n) const;

  std::array<uint8_t, 400> table{};
};

}  // namespace pc98
