// Message files, the selection screen, the function keys and the serial number.
#pragma once
#include <cstdint>

namespace kenbey {

// ---- message files ----------------------------------------------------------
// One line of a message file: read in pieces of at most 127 characters.
extern char MessageLine[128];

int load_message_file(const char* name);       // 0 loaded, 1 cannot be read
void read_cq_section();
void read_memory_section();
void read_function_key_section();
void read_slot_section();

// ---- the selection screen --------------------------------------------------
struct MessageFileRow {
  char name[13];      // as the directory search gives it; empty for an empty row
  uint16_t date;      // packed MS-DOS last-write date
  uint16_t time;      // packed MS-DOS last-write time
};
constexpr int kMessageFileRows = 64;
constexpr int kMessageFilesTaken = 63;
// Row j (1 to 64) is MessageFileList[j - 1].
extern MessageFileRow MessageFileList[kMessageFileRows];

int select_message_file(char* proposed_name);  // -1 quit, 0 loaded, 1 none

// ---- function keys and the serial number -------------------------------------
void function_keys_save();
void function_keys_set();
void function_keys_restore();
// F n (1 to 10) := the first 15 characters of text (the rest of its 16 bytes zero).
void function_key_put(int n, const char* text);
constexpr int16_t kSerialUp = 1, kSerialDown = 0;
void serial_step(int16_t up);                  // up non-zero: Ctrl-U; zero: Ctrl-D

}  // namespace kenbey
