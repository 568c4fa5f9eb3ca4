// Keys of the host terminal (as ncurses reads them) to the PC-9801 keyboard's
// events.
//
//   printable characters     their byte; half-width katakana A1h-DFh; other
//                            characters as Shift-JIS (two bytes) where CP932
//                            has them
//   Ctrl-A .. Ctrl-Z, ESC    01h-1Ah, 1Bh (Ctrl-C, Ctrl-S, Ctrl-Q and Ctrl-Z
//                            arrive as keys: the terminal is in raw mode)
//   Enter                    0Dh (Ctrl-J stays 0Ah)
//   Backspace (7Fh or 08h)   08h, as the PC-98's BS key
//   F1-F10                   the console's function keys F1-F10
//   SHIFT+F1-F10             SHIFT+F1-F10 (xterm-like terminals send them as
//                            F13-F22, the Linux console as F11-F20)
//   cursor keys              UP, DOWN, LEFT, RIGHT
//   Insert, Delete, Home     INS, DEL, HOME/CLR
//   Page Down, Page Up       ROLL UP, ROLL DOWN (the PC-98's names: ROLL UP
//                            moves the text up, to what follows)
//   End                      HELP (where the PC-98 keyboard has it)
//   anything else            nothing
//
// Alt (Meta) with a letter, which terminals send as ESC and the letter at
// once, is the host's front panel and never reaches the station:
//   Alt-R reverse on/off        Alt-U / Alt-D  mark 10 Hz up / down
//   Alt-S next shift (170, 200, 425, 850 Hz)   Alt-A AFC on/off
//   Alt-H / Alt-L squelch a step higher / lower   Alt-O USOS on/off
//   Alt-T tune to the signal nearest the marks (the tuning aid's offset)
//   Alt-W write these settings to kenbey.cfg
// The letters are lower case (Alt with Shift, and ESC O that begins the
// terminal's own sequences, are not the panel).  ESC followed by anything
// else is ESC and that key.
#pragma once

#include <cstdint>

#include "pc98/host_interfaces.h"

namespace host {

struct KeyEvents {
  pc98::KeyEvent events[2];
  int count = 0;
  void add(pc98::KeyEvent::Kind kind, uint8_t value) { events[count++] = {kind, value}; }
};

// The ncurses function-key number that SHIFT+F1 arrives as: 11 under the
// Linux console's terminfo, 13 elsewhere.
int shift_f1_key_number(const char* term);

// `key_code` true: `c` is an ncurses KEY_ code; false: a character.
KeyEvents key_events(bool key_code, uint32_t c, int shift_f1);

enum class PanelKey : uint8_t {
  kNone, kReverse, kMarkUp, kMarkDown, kNextShift, kAfc, kSquelchUp, kSquelchDown, kUsos,
  kWriteSettings, kSnap,
};

// The front-panel key for what came straight after an ESC, in either case
// (Alt with Shift or Caps Lock gives a capital); kNone when it is no such key.
PanelKey panel_key_after_escape(bool key_code, uint32_t c);

// What an ESC is, from what came straight after it in the same burst: `c`
// (a KEY_ code when `key_code`) and whether still more came with it.
enum class AfterEscape : uint8_t {
  kEscapeKey,   // the ESC key; what came after it is a key of its own
  kPanel,       // Alt with a front-panel letter
  kDropped,     // Alt with another letter, or an undecoded ESC O sequence
  kSignal,      // Alt with a digit from 1 to 9: the skimmer's signal of that number
};
AfterEscape after_escape(bool key_code, uint32_t c, bool more_follows);

}  // namespace host
