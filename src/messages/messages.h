// Message files, the selection screen, the function keys and the serial number.
#pragma once
#include <cstdint>

namespace kenbey {

int load_message_file(const char* name);       // 0 loaded, 1 cannot be read
int select_message_file(char* proposed_name);  // -1 quit, 0 loaded, 1 none
void function_keys_save();
void function_keys_set();
void function_keys_restore();
void serial_step(int16_t up);

}  // namespace kenbey
