#include "base/keys.h"

#include "log/station_log.h"
#include "platform/platform.h"

namespace kenbey {

KeyAheadStore KeyAhead;

namespace {

int key_ahead_take() {
  uint8_t k = KeyAhead.keys[KeyAhead.first];
  KeyAhead.first = static_cast<int16_t>((KeyAhead.first + 1) % kKeyAheadRoom);
  --KeyAhead.count;
  return k;
}

// A full store drops the new key, as a full keyboard buffer does.
void key_ahead_put(uint8_t k) {
  if (KeyAhead.count == kKeyAheadRoom) return;
  KeyAhead.keys[(KeyAhead.first + KeyAhead.count) % kKeyAheadRoom] = k;
  ++KeyAhead.count;
}

bool is_lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

void echo(const char* text, uint16_t n) { platform::dos_write(platform::kStdOut, text, n); }

}  // namespace

int key_waiting() {
  if (KeyAhead.count > 0) return 1;
  return platform::dos_keyboard_status() != 0;
}

int key_read() {
  if (KeyAhead.count > 0) return key_ahead_take();
  return platform::dos_console_input();
}

int key_wait_flushing() {
  for (;;) {
    capture_flush_if_due();
    if (key_waiting()) return key_read();
  }
}

int keys_take_through(uint8_t key) {
  bool seen = false;
  while (platform::dos_keyboard_status() != 0) {
    int k = platform::dos_console_input();
    if (k < 0) break;
    // Only the first one abandons; a second is a key typed after it.
    if (k == key && !seen) {
      // Everything typed before it belongs to the text being abandoned.
      KeyAhead.first = 0;
      KeyAhead.count = 0;
      seen = true;
      continue;
    }
    key_ahead_put(static_cast<uint8_t>(k));
  }
  return seen;
}

int key_line_input(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  const int room = size - 1;
  int length = 0;
  bool any_key = false;
  // Two-byte characters take two columns and are taken back whole.
  auto take_back = [&]() {
    int i = 0, width = 1;
    while (i < length) {
      width = is_lead_byte(static_cast<uint8_t>(buffer[i])) && i + 1 < length ? 2 : 1;
      i += width;
    }
    length -= width;
    if (width == 2) echo("\b\b  \b\b", 6);
    else echo("\b \b", 3);
  };
  for (;;) {
    int key = key_wait_flushing();
    if (key < 0) {
      if (!any_key) return -1;
      break;   // input ended in the middle of a line: what was typed counts
    }
    any_key = true;
    if (key == 0x0D) {
      echo("\r\n", 2);
      break;
    }
    if (key == 0x08 || key == 0x7F) {
      if (length > 0) take_back();
      continue;
    }
    if (key == 0x1B) {   // the line is given up and typed again
      while (length > 0) take_back();
      continue;
    }
    if (key < 0x20) continue;   // other control codes (cursor keys among them)
    const uint8_t b = static_cast<uint8_t>(key);
    if (is_lead_byte(b)) {
      int trail = key_wait_flushing();
      if (trail < 0) break;
      if (length + 2 > room) continue;
      buffer[length++] = static_cast<char>(b);
      buffer[length++] = static_cast<char>(trail);
      echo(buffer + length - 2, 2);
      continue;
    }
    if (length + 1 > room) continue;   // full: neither stored nor echoed
    buffer[length++] = static_cast<char>(b);
    echo(buffer + length - 1, 1);
  }
  buffer[length] = '\0';
  return length;
}

}  // namespace kenbey
