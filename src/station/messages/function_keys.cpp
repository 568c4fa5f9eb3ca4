// The console's function keys: saved at every selection screen, the
// program's own set for each operating cycle and the console's put back after
// it; F10 carries the serial number.
#include <cstring>

#include "messages/messages.h"
#include "messages/stores.h"
#include "platform/platform.h"

namespace kenbey {

namespace {
constexpr int kProgramKeysBytes = 320;   // F1..F10 and SHIFT+F1..SHIFT+F10
constexpr int kSerialKey = 10;
}  // namespace

void function_keys_save() {
  std::memset(FunctionKeyTable, 0, sizeof FunctionKeyTable);
  std::memset(SavedFunctionKeys, 0, sizeof SavedFunctionKeys);
  platform::function_keys_read_all(FunctionKeyTable);
  std::memcpy(SavedFunctionKeys, FunctionKeyTable, sizeof SavedFunctionKeys);
  std::memset(FunctionKeyTable, 0, kProgramKeysBytes);
}

void function_keys_set() { platform::function_keys_write_all(FunctionKeyTable); }

void function_keys_restore() { platform::function_keys_write_all(SavedFunctionKeys); }

void function_key_put(int n, const char* text) {
  if (n < 1 || n > 10) return;
  char* entry = function_key_text(n);
  std::memset(entry, 0, kFunctionKeyEntry);
  std::strncpy(entry, text, kFunctionKeyEntry - 1);
}

void serial_step(int16_t up) {
  if (function_key_text(kSerialKey)[0] == '#') return;   // F10 is the file's own text
  if (up) {
    // The counter is signed 16-bit; rather than turn negative it starts again at 0.
    SerialNumber = SerialNumber == INT16_MAX ? 0 : static_cast<int16_t>(SerialNumber + 1);
  } else {
    SerialNumber = SerialNumber <= 0 ? 0 : static_cast<int16_t>(SerialNumber - 1);
  }
  int shown = SerialNumber % 1000;   // from 1000 on only the last three digits show
  char text[5] = "000 ";
  text[0] = static_cast<char>('0' + shown / 100);
  text[1] = static_cast<char>('0' + shown / 10 % 10);
  text[2] = static_cast<char>('0' + shown % 10);
  function_key_put(kSerialKey, text);
  function_keys_set();
}

}  // namespace kenbey
