// The automatic CQ and beacon: transmissions and listening pauses in turn,
// counted in the header, until the count runs out or the operator ends the
// sequence in a pause.
#include "config/configuration.h"
#include "control/common.h"
#include "control/station.h"
#include "engine/line_engine.h"
#include "log/station_log.h"
#include "morse/morse.h"
#include "platform/platform.h"
#include "base/console.h"
#include "screen/traffic_window.h"

namespace kenbey {

namespace {

constexpr int kSeparatorLength = 80;
constexpr int16_t kHeaderColumn = 30;   // console column: video columns 29 to 46

void show_transmission_count(int16_t count) {
  output_redirect(0);
  console_colour(0, LineColours.line1);
  console_locate(kHeaderColumn, 0);
  platform::print(AutoCqSettings.autocq != 0 ? "[AUTO BEACON  %2d ]" : "[AUTO CQ MODE %2d ]", count);
  output_redirect(1);
}

// Printed in the colour of the transmission's own count.
void show_pause_count(int16_t count, int16_t countdown) {
  output_redirect(0);
  console_locate(kHeaderColumn, 0);
  platform::print("[AUTO MODE %2d-%2d ]", count, countdown);
  output_redirect(1);
}

void clear_header_field() {
  output_redirect(0);
  console_colour(7, LineColours.line1);
  console_locate(kHeaderColumn, 0);
  platform::print("                  ");
  output_redirect(1);
}

}  // namespace

int auto_cq() {
  int result = 0;
  capture_flush();
  // The counters are 16-bit, as the settings are.
  for (int16_t count = AutoCqSettings.repeat_cont; count != 0; --count) {
    log_mode_banner(kTransmitBanner, StationLog);
    line_enter_transmit();
    window_put(kKeyReturn);
    show_transmission_count(count);
    for (int i = 0; i < kSeparatorLength; ++i) window_put('-');
    auto_transmission();
    line_enter_receive();
    log_mode_banner(kReceiveBanner, StationLog);
    // The pause, in receive direction; none after the last transmission.
    for (int16_t countdown = static_cast<int16_t>(AutoCqSettings.repeat_intv + 1);
         countdown != 0 && count != 1;) {
      if (key_waiting()) {
        int k = key_read();
        if (k == '!' || k == '^') {
          if (k == '^') {
            capture_flush();
            result = 1;
          }
          count = 1;   // the outer loop ends with this transmission
          break;
        }
        --countdown;   // a lost key: one step shorter, without its second
        continue;
      }
      capture_flush_if_due();
      show_pause_count(count, countdown);
      wait_tenths(10);
      --countdown;
    }
    capture_flush();
  }
  clear_header_field();
  morse_prompt('R');
  wait_tenths(10);
  return result;
}

void auto_transmission() {
  line_enter_transmit();
  wait_tenths(5);   // half a second of carrier before anything is queued
  if (AutoCqSettings.autocq == 0) {
    morse_prompt('C');
    morse_prompt('Q');
    uint16_t copies = static_cast<uint16_t>(AutoCqSettings.repeat_line);
    for (uint16_t i = 0; i < copies; ++i) {
      send_slot(0);
      // ! while a long run of copies waited for room dropped the queue: the
      // copies not yet queued are dropped with it.
      if (text_abandoned_take()) break;
    }
    send_slot(6);
  } else {
    morse_prompt('B');
    morse_prompt('C');
    send_slot(0);
    send_slot(5);
    tx_put_char(kKeyReturn);
  }
  tx_put_char(kEndMark);
  // Keys pressed during a transmission are read and dropped.
  while (tx_backlog() != 0) {
    capture_flush_if_due();
    if (key_waiting()) key_read();
  }
  text_abandoned_take();
  wait_tenths(10);   // one more second with the transmitter on
  draw_separator();
  morse_prompt('K');
  capture_flush();
}

}  // namespace kenbey
