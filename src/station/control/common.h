// What the parts of station control share: keys as 8-bit codes from the
// console (a programmed function key arrives as a series of them, read
// through base/keys.h), the abandon state of a long text and the prompts on
// the ruler's line.
#pragma once
#include <cstdint>

#include "base/keys.h"
#include "log/station_log.h"
#include "platform/platform.h"

namespace kenbey {

constexpr int kKeyCtrlA = 0x01, kKeyCtrlB = 0x02, kKeyCtrlD = 0x04, kKeyCtrlE = 0x05;
constexpr int kKeyCtrlF = 0x06, kKeyCtrlN = 0x0E, kKeyCtrlP = 0x10, kKeyCtrlS = 0x13;
constexpr int kKeyCtrlT = 0x14, kKeyCtrlU = 0x15, kKeyCtrlZ = 0x1A;
constexpr int kKeyReturn = 0x0D, kKeyEsc = 0x1B, kKeyLineFeed = 0x0A, kKeyTab = 0x09;
constexpr uint8_t kEndMark = 0x5C;   // the backslash ends a transmission

// 1 once the ! key, pressed while tx_put_char waited for room, dropped the
// queued text in the middle of a stored text or a file; taking it clears it.
int text_abandoned_take();

// After a question on the ruler's line (standard output on the console): the
// ruler printed again, the cursor and colour of the traffic window, standard
// output back on NUL.
void prompt_line_restore();

inline uint8_t upper_case(int k) {
  return static_cast<uint8_t>(k >= 'a' && k <= 'z' ? k - 'a' + 'A' : k);
}

}  // namespace kenbey
