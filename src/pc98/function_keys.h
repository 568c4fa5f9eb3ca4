// The console's programmable function keys: the 400-byte table that INT DCh
// reads and sets all at once, and the expansion of a key into its text.
//
// Table layout: bytes 0-159 F1..F10, 16 bytes each (text of at most 15
// characters, zero-terminated); 160-319 SHIFT+F1..SHIFT+F10 likewise; 320-399
// the console's other keys, 8 bytes each (at most 8 codes, zero-terminated
// when shorter) in the order of KeyEvent's kinds from kUp on: up, down, left,
// right, INS, DEL, HOME CLR, HELP, ROLL UP, ROLL DOWN.
//
// An F-key entry whose first byte is FEh carries its own label: the next five
// bytes are what line 25 shows and the rest (bytes 6-15) is what the key types.
// Otherwise the label is the first six characters of the text.
//
// The console's own definitions (power-on state):
//   F1..F10       labels only, typing nothing: C1 CU CA S1 SU VOID NWL INS REP ^Z
//                 (the PC-98 line editor's names, whose editing we do not have)
//   SHIFT+F1..F10 empty
//   up 0Bh, down 0Ah, left 08h, right 0Ch (the codes that move the PC-98
//   console's cursor), INS 12h, DEL 7Fh, HOME CLR 1Eh (home); HELP, ROLL UP
//   and ROLL DOWN type nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "pc98/host_interfaces.h"
#include "pc98/keyboard.h"

namespace pc98 {

class FunctionKeys {
 public:
  static constexpr size_t kTableSize = 400;
  static constexpr size_t kKeyBytes = 16;      // one F-key entry
  static constexpr size_t kShiftBase = 160;    // SHIFT+F1
  static constexpr size_t kOtherBase = 320;    // the cursor and editing keys
  static constexpr size_t kOtherBytes = 8;
  static constexpr uint8_t kLabelMark = 0xFE;

  FunctionKeys();   // the console's own definitions
  void read_all(uint8_t out[400]) const;
  void write_all(const uint8_t in[400]);
  // Push the codes that an event types into the keyboard buffer.
  void expand(const KeyEvent& event, Keyboard& keyboard) const;
  // The label line 25 shows for F n (1..10) or SHIFT+F n: at most six bytes of
  // the PC-98 character set, control codes shown as blanks.
  std::string label(int n, bool shift = false) const;

  std::array<uint8_t, 400> table{};
  uint32_t generation = 0;   // bumped by write_all, for line 25's redraw
};

}  // namespace pc98
