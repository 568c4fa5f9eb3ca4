// The transmit path: tx_put_char fills TransmitText in the foreground, tx_step
// feeds the 8251A from the tick, code by code at the line's pace.
#include "base/keys.h"
#include "engine/baudot.h"
#include "engine/line_engine.h"
#include "log/station_log.h"
#include "platform/platform.h"
#include "screen/status_cells.h"
#include "screen/traffic_window.h"

namespace kenbey {

TransmitTextRing TransmitText;
CodeQueueRing CodeQueue;
int16_t LineColumn = 0;
int16_t IdleCount = 0;

namespace {

constexpr uint16_t kUsartData = 0x30;
constexpr uint16_t kUsartCommandStatus = 0x32;   // 8251A: mode and command written, status read
constexpr uint16_t kSystemPortB = 0x33;   // bit 6 set: RS-232C CS is off
constexpr uint8_t kStatusTxReady = 0x01;
constexpr uint8_t kCsOff = 0x40;

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kEndMark = '\\';
constexpr uint8_t kAbandonKey = '!';
constexpr int16_t kBreakThreshold = 70;   // a space here or later ends the line
constexpr int16_t kLineLimit = 80;        // a character here starts a new line
constexpr int16_t kIdleTicks = 48;        // then the 49th ready tick queues a LTRS
constexpr uint8_t kIdleGlyph = 0xA5;      // half-width katakana middle dot

constexpr uint16_t kTextMask = kTransmitTextSize - 1;
constexpr uint16_t kCodeMask = kCodeQueueSize - 1;

uint8_t Abandoned = 0;

// Empty both queues with the tick held off, so that no tick takes or sends a
// code of the old text between the clearing stores.
void clear_queues() {
  uint16_t saved = platform::cpu_save_disable();
  TransmitText.put = 0;
  TransmitText.get = 0;
  CodeQueue.put = 0;
  CodeQueue.get = 0;
  LineColumn = 0;
  platform::cpu_restore(saved);
}

bool text_full() {
  return static_cast<uint16_t>((TransmitText.put + 1) & kTextMask) == TransmitText.get;
}

// Waits while TransmitText is full; the tick takes a character every ready
// tick, so room comes.  False when the operator abandoned the text with !,
// wherever it stands among the waiting keys: the keys are taken into the
// station's own store, those after the ! kept for the next reads.
bool wait_for_room() {
  while (text_full()) {
    if (keys_take_through(kAbandonKey)) {
      clear_queues();
      Abandoned = 1;
      return false;
    }
    capture_wait_step();
  }
  return true;
}

bool queue(uint8_t x) {
  if (!wait_for_room()) return false;
  window_put(x);
  uint16_t put = TransmitText.put;
  TransmitText.characters[put] = x;
  TransmitText.put = static_cast<uint16_t>((put + 1) & kTextMask);   // after the character
  return true;
}

// The end mark goes out three times so that the other station sees it even
// when one is garbled; it still counts as one position on the line.
bool emit(uint8_t x) {
  if (x != kEndMark) return queue(x);
  for (int i = 0; i < 3; ++i) {
    if (!queue(kEndMark)) return false;
  }
  return true;
}

void code_push(uint8_t code) {
  CodeQueue.codes[CodeQueue.put] = code;
  CodeQueue.put = static_cast<uint16_t>((CodeQueue.put + 1) & kCodeMask);
}

// An empty CodeQueue: take the next character, or count towards the idle fill.
void take_next() {
  if (TransmitText.put == TransmitText.get) {
    if (IdleCount < kIdleTicks) {
      ++IdleCount;
      return;
    }
    code_push(LTRS);
    shift_force_letters();
    strip_put(kIdleGlyph);
    IdleCount = 0;
    return;
  }
  uint16_t get = TransmitText.get;
  uint8_t c = TransmitText.characters[get];
  TransmitText.get = static_cast<uint16_t>((get + 1) & kTextMask);
  capture_put(c);
  strip_put(c);
  uint8_t codes[3];
  int n = baudot_encode(c, codes);
  for (int i = 0; i < n; ++i) code_push(codes[i]);   // at most three: the queue never fills
  IdleCount = 0;
}

}  // namespace

void tx_put_char(uint8_t c) {
  LineColumn = static_cast<int16_t>(LineColumn + 1);
  if (c == kCarriageReturn) {
    if (!emit(kCarriageReturn)) return;
    LineColumn = 0;
    return;
  }
  if (LineColumn < kBreakThreshold) {
    emit(c);
    return;
  }
  if (LineColumn >= kLineLimit) {
    if (!emit(kCarriageReturn)) return;
    LineColumn = 1;
    emit(c);
    return;
  }
  // Positions 70 to 79: a space ends the line.
  if (c == ' ') {
    if (!emit(kCarriageReturn)) return;
    LineColumn = 0;
    return;
  }
  emit(c);
}

int tx_backlog() {
  return static_cast<uint16_t>(TransmitText.put - TransmitText.get) & kTextMask;
}

int tx_abandoned() {
  int was = Abandoned;
  Abandoned = 0;
  return was;
}

void tx_step() {
  if (platform::port_in(kSystemPortB) & kCsOff) return;
  if (!(platform::port_in(kUsartCommandStatus) & kStatusTxReady)) return;
  if (CodeQueue.put == CodeQueue.get) {
    take_next();   // nothing is sent on this tick
    return;
  }
  uint8_t code = CodeQueue.codes[CodeQueue.get];
  CodeQueue.get = static_cast<uint16_t>((CodeQueue.get + 1) & kCodeMask);
  if (code != 0x00) platform::port_out(kUsartData, code);   // 00h: a character without code
}

void line_enter_transmit() {
  clear_queues();
  Abandoned = 0;
  LineDirection = 0xFF;
  line_command(0xFF, 0x31);   // transmitter and RTS on, receiver and DTR off, error reset
  strip_clear();
  tx_label_show(kTxLabelShown);
  // The tick may have sent an idle LTRS during the wipe; the first letter
  // after the switch carries its LTRS all the same.
  shift_force_figures();
}

}  // namespace kenbey
