// What the parts of station control share: keys as 8-bit codes from the
// console (a programmed function key arrives as a series of them), the key
// wait, and the abandon state of a long text.
#pragma once
#include <cstdint>

#include "log/station_log.h"
#include "platform/platform.h"

namespace kenbey {

constexpr int kKeyCtrlA = 0x01, kKeyCtrlB = 0x02, kKeyCtrlD = 0x04, kKeyCtrlE = 0x05;
constexpr int kKeyCtrlF = 0x06, kKeyCtrlN = 0x0E, kKeyCtrlP = 0x10, kKeyCtrlS = 0x13;
constexpr int kKeyCtrlT = 0x14, kKeyCtrlU = 0x15, kKeyCtrlZ = 0x1A;
constexpr int kKeyReturn = 0x0D, kKeyEsc = 0x1B, kKeyLineFeed = 0x0A, kKeyTab = 0x09;
constexpr uint8_t kEndMark = 0x5C;   // the backslash ends a transmission

// Waits for a key and reads it without echo, writing out the traffic capture
// whenever enough is pending.  Each pass asks the keyboard: a platform call,
// so the tick and the receive interrupt go on.
inline int key_wait_flushing() {
  for (;;) {
    capture_flush_if_due();
    if (platform::dos_keyboard_status()) return platform::dos_console_input();
  }
}

// 1 once the ! key, pressed while tx_put_char waited for room, dropped the
// queued text in the middle of a stored text or a file; taking it clears it.
int text_abandoned_take();

inline uint8_t upper_case(int k) {
  return static_cast<uint8_t>(k >= 'a' && k <= 'z' ? k - 'a' + 'A' : k);
}

}  // namespace kenbey
