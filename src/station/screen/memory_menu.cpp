// The memory-selection menu.  The box goes through the console in `messel`;
// the memory texts are written straight into video memory inside it, after
// the console has printed the blanks they land on, so they take its colour.
#include "screen/memory_menu.h"

#include "base/keys.h"
#include "messages/stores.h"
#include "platform/platform.h"
#include "base/console.h"

namespace kenbey {

uint8_t WindowSaveBuffer[3200];

namespace {

constexpr uint16_t kSavedFirstByte = 160;   // video row 1
constexpr uint16_t kSavedBytes = 3200;      // rows 1 to 20; row 21 is not kept
constexpr int kMenuTextLength = 50;

// PC-9801 box-drawing characters (Shift-JIS, two columns each).
#define KENBEY_H3 "\x86\xa3\x86\xa3\x86\xa3"
#define KENBEY_H27 KENBEY_H3 KENBEY_H3 KENBEY_H3 KENBEY_H3 KENBEY_H3 KENBEY_H3 KENBEY_H3 KENBEY_H3 KENBEY_H3
constexpr char kTopBorder[] = "\x86\xb1" KENBEY_H27 "\x86\xb5";
constexpr char kBottomBorder[] = "\x86\xb9" KENBEY_H27 "\x86\xbd";
#undef KENBEY_H27
#undef KENBEY_H3
constexpr char kVertical[] = "\x86\xa5";

}  // namespace

void window_save() {
  for (uint16_t i = 0; i < kSavedBytes; i += 2) {
    uint16_t word = platform::vram_read(kSavedFirstByte + i);
    WindowSaveBuffer[i] = static_cast<uint8_t>(word & 0xff);
    WindowSaveBuffer[i + 1] = static_cast<uint8_t>(word >> 8);
  }
}

void window_restore() {
  for (uint16_t i = 0; i < kSavedBytes; i += 2) {
    uint16_t word = static_cast<uint16_t>(WindowSaveBuffer[i] | (WindowSaveBuffer[i + 1] << 8));
    platform::vram_write(kSavedFirstByte + i, word);
  }
}

void menu_put_text(const char* text, int16_t column, int16_t row) {
  uint16_t offset = static_cast<uint16_t>(row * 160 + column * 2);
  for (int i = 0; i < kMenuTextLength; ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == 0 || c == '$') break;
    platform::vram_write(offset, c);
    offset += 2;
  }
}

int memory_menu() {
  window_save();
  output_redirect(0);
  console_colour(0, LineColours.messel);

  console_locate(20, 5);
  platform::print("%s", kTopBorder);
  for (int i = 0; i < 10; ++i) {
    console_locate(20, static_cast<int16_t>(6 + i));
    platform::print("%s[%d]%51s%s", kVertical, i, "", kVertical);
    menu_put_text(memory_text(i), 25, static_cast<int16_t>(5 + i));
  }
  console_locate(20, 16);
  platform::print("%s SELECT MSG No%40s%s", kVertical, "", kVertical);
  console_locate(20, 17);
  platform::print("%s\n", kBottomBorder);

  // The transmitter goes on while the menu waits, and so does the log.
  int key = key_wait_flushing();

  // Blank the whole traffic window, white and normal, before putting back
  // rows 1 to 20; row 21 stays blank.
  console_locate(0, 2);
  for (int i = 0; i < 21; ++i) {
    console_colour(0, 37);
    platform::print("%80s", "");
  }
  output_redirect(1);
  window_restore();
  return key;
}

}  // namespace kenbey
