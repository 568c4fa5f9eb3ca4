// Transmit mode: typed keys, the stored texts, the date and time and whole
// text files go through tx_put_char, which shows them at once and queues
// them; the line engine sends them at the pace of the line.  The end mark
// ends the transmission.
#include <cstring>

#include "control/common.h"
#include "control/station.h"
#include "engine/line_engine.h"
#include "log/station_log.h"
#include "messages/stores.h"
#include "morse/morse.h"
#include "platform/platform.h"
#include "base/console.h"
#include "screen/frame.h"
#include "screen/memory_menu.h"
#include "screen/status_cells.h"
#include "screen/traffic_window.h"

namespace kenbey {

namespace {

// Set when the ! key, pressed while tx_put_char waited for room, dropped the
// queued text in the middle of a stored text or a file.  The key loop then
// marks the drop as its own ! key does.
bool TextAbandoned = false;

bool abandoned_now() {
  if (tx_abandoned()) TextAbandoned = true;
  return TextAbandoned;
}

// The loop shared by send_slot and send_memory.  It stops at the terminator
// or the end mark (a CQ text runs on over several slots) and never reads past
// the store it was given.
int send_stored_text(const char* text, const char* store_end) {
  for (; text < store_end && *text != 0; ++text) {
    uint8_t c = static_cast<uint8_t>(*text);
    if (c == kKeyLineFeed) c = kKeyReturn;
    c = upper_case(c);
    tx_put_char(c);
    if (c == kEndMark) return 1;
    if (abandoned_now()) return 0;
  }
  return 0;
}

// The date (yyyy-mm-dd) or time (hh:mm:ss) of one consistent clock copy, up
// to a blank, then a blank.
void send_clock_text(const char* text) {
  for (; *text != 0 && *text != ' '; ++text) tx_put_char(static_cast<uint8_t>(*text));
  tx_put_char(' ');
}

void send_date() {
  char date[11];
  clock_date_text(date);
  send_clock_text(date);
}

void send_time() {
  char time[9];
  clock_time_text(time);
  send_clock_text(time);
}

// The ! key: everything queued and not yet taken is dropped; a separator row
// marks it in the traffic window.
void abandon_queue() {
  line_enter_transmit();
  draw_separator();
}

// The slot keys: exactly those whose slots hold texts meant to be sent.
bool is_slot_key(int k) {
  return k == kKeyCtrlA || k == kKeyCtrlE || (k >= 0x07 && k <= 0x0C) || k == 0x0F ||
         k == 0x11 || k == 0x12 || (k >= 0x15 && k <= 0x19);
}

bool is_ignored_key(int k) {
  return k == kKeyCtrlB || k == kKeyCtrlN || k == kKeyCtrlP || k == kKeyCtrlS ||
         k == kKeyCtrlZ || k == kKeyEsc;
}

// Handles one key of the table; returns the end flag it sets (1), or 0.
int handle_key(int k) {
  if (is_slot_key(k)) return send_slot(k == kKeyCtrlA ? 0 : k) == 1;
  if (is_ignored_key(k)) return 0;
  switch (k) {
    case kKeyCtrlD: send_date(); return 0;
    case kKeyCtrlT: send_time(); return 0;
    case kKeyCtrlF: send_text_file(); return 0;
    case '!': abandon_queue(); return 0;
    case '|': return send_memory(memory_menu()) == 1;
    default: tx_put_char(upper_case(k)); return 0;
  }
}

}  // namespace

int text_abandoned_take() {
  bool abandoned = abandoned_now();
  TextAbandoned = false;
  return abandoned;
}

void transmit_mode() {
  int end_flag = 0;
  TextAbandoned = false;
  tx_abandoned();   // a flag left by an earlier transmission does not count
  morse_prompt('T');
  log_mode_banner(kTransmitBanner, StationLog);
  while (end_flag != 1) {
    int k = key_wait_flushing();
    if (k == kEndMark) {
      tx_put_char(kEndMark);
      break;
    }
    end_flag = handle_key(k);
    if (text_abandoned_take()) {
      // The queue, an end mark in it included, went with the ! key: the
      // transmission goes on, as after ! typed in the key loop.
      end_flag = 0;
      draw_separator();
    }
    capture_flush_if_due();
  }
  // Drain: keys that arrive now are read and dropped.
  while (tx_backlog() != 0) {
    capture_flush_if_due();
    if (key_waiting()) key_read();
  }
  morse_prompt('R');
  draw_separator();
  capture_flush();
}

int send_slot(int k) {
  if (k < 0 || k > 25) return 0;
  return send_stored_text(macro_slot(k), MacroSlots + sizeof MacroSlots);
}

int send_memory(int key) {
  if (key < '0' || key > '9') return -1;
  return send_stored_text(memory_text(key - '0'), MemoryBank + sizeof MemoryBank);
}

void send_text_file() {
  output_redirect(0);
  console_locate(0, 23);
  console_colour(4, LineColours.line24);
  platform::print("INPUT FILE NAME :             ");
  console_locate(17, 23);
  // The line input stops taking characters at the answer's room; the
  // transmitter goes on meanwhile, and so does the log.
  char name[kFileNameRoom + 1] = "";
  if (key_line_input(name, sizeof name) < 0) name[0] = 0;
  prompt_line_restore();

  // The name is tried as typed and then case-insensitively in its directory,
  // as MS-DOS finds its names (the platform's open does both).
  platform::File* file = name[0] != 0 ? platform::file_open(name, "rb") : nullptr;
  if (file == nullptr) return;
  // CR LF gives one carriage return, and so does a lone line feed, as the
  // editors of this system end their lines.
  for (int c, previous = 0; (c = platform::file_getc(file)) != platform::kEof; previous = c) {
    c = upper_case(c);
    if (c == kKeyTab) {
      for (int i = 0; i < 4; ++i) tx_put_char(' ');
    } else if (c == kKeyLineFeed) {
      if (previous != kKeyReturn) tx_put_char(kKeyReturn);
    } else if (c != kKeyCtrlZ) {
      tx_put_char(static_cast<uint8_t>(c));
    }
    capture_flush_if_due();
    // ! while the queue was full: the rest of the file goes with the queue.
    if (abandoned_now()) break;
  }
  platform::file_close(file);
}

}  // namespace kenbey
