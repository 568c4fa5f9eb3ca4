/*
 * Turns what ncurses read into PC-98 keyboard events, and decides what an ESC meant from the key
 * that came straight after it. Function and cursor keys are matched by their KEY_ codes, while
 * characters pass as bytes, those beyond ASCII going through a conversion to CP932. Input with no
 * counterpart gives an empty event list, not an error. The ESC side has no state of its own: the
 * caller must say whether more came in the same burst.
 */
#include "host/terminal/key_map.h"

#include <cstring>
#include <curses.h>
#include <iconv.h>

namespace host {

namespace {

using pc98::KeyEvent;

// A character beyond ASCII in the PC-98's codes: 0 bytes when it has none.
int pc98_bytes(char32_t c, uint8_t out[2]) {
  // The two ranges run in step, so an offset is enough: U+FF71 gives A1h + 10h = B1h.
  if (c >= 0xFF61 && c <= 0xFF9F) {
    out[0] = static_cast<uint8_t>(0xA1 + (c - 0xFF61));
    return 1;
  }
  // Opened at the first call that gets here and kept; a failed open is kept too, and such
  // characters then give no bytes.
  static iconv_t cd = iconv_open("CP932", "UTF-32LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  // Low byte first, to match UTF-32LE whatever the host's byte order.
  unsigned char in[4] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                         static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 24)};
  char encoded[4];
  char* in_at = reinterpret_cast<char*>(in);
  char* out_at = encoded;
  size_t in_left = sizeof in, out_left = sizeof encoded;
  // Back to the initial state, so that an earlier failed conversion cannot affect this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in_at, &in_left, &out_at, &out_left) == static_cast<size_t>(-1)) return 0;
  int n = static_cast<int>(sizeof encoded - out_left);
  // The caller's buffer and KeyEvents both hold two.
  if (n < 1 || n > 2) return 0;
  std::memcpy(out, encoded, n);
  return n;
}

}  // namespace

int shift_f1_key_number(const char* term) {
  // Only the first five characters count, so "linux-16color" gives 11 as well; a null name gives
  // 13.
  return term != nullptr && std::strncmp(term, "linux", 5) == 0 ? 11 : 13;
}

KeyEvents key_events(bool key_code, uint32_t c, int shift_f1) {
  KeyEvents out;
  if (!key_code) {
    if (c == 0x7F || c == 0x08) {
      out.add(KeyEvent::kByte, 0x08);
    } else if (c < 0x80) {
      out.add(KeyEvent::kByte, static_cast<uint8_t>(c));
    } else {
      uint8_t bytes[2];
      int n = pc98_bytes(c, bytes);
      for (int i = 0; i < n; ++i) out.add(KeyEvent::kByte, bytes[i]);
    }
    return out;
  }
  int key = static_cast<int>(c);
  if (key >= KEY_F(1) && key <= KEY_F(10)) {
    out.add(KeyEvent::kFunction, static_cast<uint8_t>(key - KEY_F(0)));
    return out;
  }
  // With shift_f1 13, KEY_F(13) gives 1 and KEY_F(22) gives 10; F11 and F12 then match neither
  // range and give nothing.
  if (key >= KEY_F(shift_f1) && key <= KEY_F(shift_f1 + 9)) {
    out.add(KeyEvent::kShiftFunction, static_cast<uint8_t>(key - KEY_F(shift_f1) + 1));
    return out;
  }
  switch (key) {
    case KEY_ENTER: out.add(KeyEvent::kByte, 0x0D); break;
    case KEY_BACKSPACE: out.add(KeyEvent::kByte, 0x08); break;
    case KEY_UP: out.add(KeyEvent::kUp, 0); break;
    case KEY_DOWN: out.add(KeyEvent::kDown, 0); break;
    case KEY_LEFT: out.add(KeyEvent::kLeft, 0); break;
    case KEY_RIGHT: out.add(KeyEvent::kRight, 0); break;
    case KEY_IC: out.add(KeyEvent::kInsert, 0); break;
    case KEY_DC: out.add(KeyEvent::kDelete, 0); break;
    case KEY_HOME: out.add(KeyEvent::kHome, 0); break;
    case KEY_END: out.add(KeyEvent::kHelp, 0); break;
    case KEY_NPAGE: out.add(KeyEvent::kRollUp, 0); break;
    case KEY_PPAGE: out.add(KeyEvent::kRollDown, 0); break;
    default: break;
  }
  return out;
}

namespace {

bool ascii_letter(uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

PanelKey panel_key_after_escape(bool key_code, uint32_t c) {
  if (key_code || !ascii_letter(c)) return PanelKey::kNone;
  // Setting bit 20h folds capitals: 'R' (52h) becomes 'r' (72h).
  switch (c | 0x20) {
    case 'r': return PanelKey::kReverse;
    case 'u': return PanelKey::kMarkUp;
    case 'd': return PanelKey::kMarkDown;
    case 's': return PanelKey::kNextShift;
    case 'a': return PanelKey::kAfc;
    case 'h': return PanelKey::kSquelchUp;
    case 'l': return PanelKey::kSquelchDown;
    case 'o': return PanelKey::kUsos;
    case 'w': return PanelKey::kWriteSettings;
    case 't': return PanelKey::kSnap;
    default: return PanelKey::kNone;
  }
}

// The test for 'O' must precede the panel lookup, which would take it as kUsos; a capital O with
// nothing after it still does reach the panel.
AfterEscape after_escape(bool key_code, uint32_t c, bool more_follows) {
  if (!key_code && c >= '1' && c <= '9') return AfterEscape::kSignal;
  if (key_code || !ascii_letter(c)) return AfterEscape::kEscapeKey;
  // ESC O and one more begins the terminal's own key sequences (SS3): a key
  // that ncurses did not decode, never a key to type.
  if (c == 'O' && more_follows) return AfterEscape::kDropped;
  // No one presses ESC and a letter within one burst: this is Alt.
  return panel_key_after_escape(false, c) != PanelKey::kNone ? AfterEscape::kPanel
                                                             : AfterEscape::kDropped;
}

}  // namespace host
