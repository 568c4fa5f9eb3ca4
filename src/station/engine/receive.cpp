// The receive path: receive_handler moves each code from the 8251A into
// ReceiveRing; rx_step in the tick decodes one code per tick and hands the
// character to the history, the log capture and the traffic window.
#include <cstring>

#include "engine/baudot.h"
#include "engine/line_engine.h"
#include "log/station_log.h"
#include "platform/platform.h"
#include "screen/status_cells.h"
#include "screen/traffic_window.h"

namespace kenbey {

ReceiveRingStore ReceiveRing;
char ReceiveHistory[kHistoryLength + 1];

namespace {

constexpr uint16_t kPicCommand = 0x00;
constexpr uint16_t kUsartData = 0x30;
constexpr uint16_t kUsartCommandStatus = 0x32;   // 8251A: mode and command written, status read
constexpr uint8_t kOcw3ReadInService = 0x0B;
constexpr uint8_t kInServiceIr4 = 0x10;
constexpr uint8_t kStatusRxReady = 0x02;
constexpr uint8_t kStatusFramingError = 0x20;
constexpr uint8_t kStatusDsr = 0x80;
constexpr uint16_t kRingMask = kReceiveRingSize - 1;

char HistoryCopy[kHistoryLength + 1];

}  // namespace

void receive_handler() {
  platform::port_out(kPicCommand, kOcw3ReadInService);
  io_delay();
  uint8_t in_service = platform::port_in(kPicCommand);
  if (in_service & kInServiceIr4) {
    uint8_t status = platform::port_in(kUsartCommandStatus);
    if (status & kStatusRxReady) {
      uint8_t data = platform::port_in(kUsartData);
      platform::cpu_enable();   // the tick may interrupt from here on
      if (status & (kStatusDsr | kStatusFramingError)) {
        // The command byte's error-reset bit clears the 8251A's error flags.
        platform::port_out(kUsartCommandStatus, CommandShadow);
      }
      uint16_t put = ReceiveRing.put;
      uint16_t next = static_cast<uint16_t>((put + 1) & kRingMask);
      // A full ring drops the newest code; codes not yet taken are never
      // overwritten.  The tick takes one code per 10 ms, so this needs
      // hundreds of codes arriving faster than a line can carry them.
      if (next != ReceiveRing.get) {
        ReceiveRing.codes[put] = data & 0x1F;
        ReceiveRing.put = next;   // after the code
      }
    }
  }
  platform::port_out(kPicCommand, 0x20);   // non-specific end of interrupt
}

void rx_step() {
  uint16_t saved = platform::cpu_save_disable();
  uint16_t get = ReceiveRing.get;
  if (ReceiveRing.put == get) {
    platform::cpu_restore(saved);
    return;
  }
  uint8_t k = ReceiveRing.codes[get];
  ReceiveRing.get = static_cast<uint16_t>((get + 1) & kRingMask);
  platform::cpu_restore(saved);

  uint8_t c = baudot_decode(k);
  if (c == 0) return;   // a shift code, or nothing in this case
  history_put(c);
  capture_put(c);
  window_put(c);
}

void history_put(uint8_t c) {
  std::memmove(ReceiveHistory, ReceiveHistory + 1, kHistoryLength - 1);
  ReceiveHistory[kHistoryLength - 1] = static_cast<char>(c);
  ReceiveHistory[kHistoryLength] = 0;
}

const char* history_text() {
  // The tick moves the history with every received character: copy it whole
  // with the tick held off.
  uint16_t saved = platform::cpu_save_disable();
  std::memcpy(HistoryCopy, ReceiveHistory, sizeof HistoryCopy);
  platform::cpu_restore(saved);
  return HistoryCopy;
}

void line_enter_receive() {
  std::memset(ReceiveHistory, '*', kHistoryLength);
  ReceiveHistory[kHistoryLength] = 0;
  ReceiveRing.put = 0;
  ReceiveRing.get = 0;
  LineDirection = 0;
  shift_force_letters();
  line_command(0xFF, 0x16);   // receiver and DTR on, error reset, transmitter and RTS off
  strip_clear();
  tx_label_show(kTxLabelBlank);
}

}  // namespace kenbey
