// Receive mode: the station's resting state inside an operating cycle.  The
// line engine shows and logs received text by itself; this loop waits for
// the operator's keys.
#include "control/common.h"
#include "control/station.h"
#include "engine/baudot.h"
#include "engine/line_engine.h"
#include "log/station_log.h"
#include "messages/messages.h"
#include "messages/stores.h"
#include "platform/platform.h"
#include "base/console.h"
#include "screen/status_cells.h"
#include "screen/traffic_window.h"

namespace kenbey {

namespace {

// Memory 0 takes at most this many typed characters and a terminator.
constexpr int kMessage0Limit = 1000;

}  // namespace

int receive_mode() {
  log_mode_banner(kReceiveBanner, StationLog);
  line_enter_receive();
  for (bool to_transmit = false; !to_transmit;) {
    switch (key_wait_flushing()) {
      case kKeyEsc:
        capture_flush();
        return 1;
      case '^': to_transmit = true; break;
      case 'F': case 'f': shift_force_figures(); break;
      case 'L': case 'l': shift_force_letters(); break;
      case kKeyCtrlA: call_sign_capture(); break;
      case kKeyCtrlU: serial_step(kSerialUp); break;
      case kKeyCtrlD: serial_step(kSerialDown); break;
      case kKeyCtrlE: message0_entry(); break;
      case kKeyCtrlB: to_transmit = auto_cq() == 1; break;
      default: break;
    }
  }
  // The switch to transmit: half a second of carrier before any text.
  capture_flush();
  line_enter_transmit();
  wait_tenths(5);
  draw_separator();
  return 0;
}

void message0_entry() {
  char* memory0 = memory_text(0);
  message0_label(kMessage0Typing);
  for (int i = 0; i < kMessage0Limit;) {
    int k = key_wait_flushing();
    if (k == '^') break;
    uint8_t c = upper_case(k);
    strip_put(c);
    memory0[i] = static_cast<char>(c);
    memory0[i + 1] = 0;
    ++i;
  }
  strip_clear();
  message0_label(kMessage0Saved);
}

void message0_label(int16_t saved) {
  output_redirect(0);
  console_locate(0, 24);
  console_colour(4, LineColours.line24);
  // Both labels are 17 characters: the second covers the first.
  platform::print("%s", saved ? " [MES-0 is SAVED]" : " [MES-0]         ");
  output_redirect(1);
}

}  // namespace kenbey
