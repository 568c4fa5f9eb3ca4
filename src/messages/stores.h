// The message stores and the built-in messages.
#pragma once
#include <cstdint>

namespace kenbey {

extern char MacroSlots[26 * 128];     // slot k at 128k; the CQ text runs over 0..3
extern char MemoryBank[10 * 1024];    // memory m at 1024m
extern uint8_t FunctionKeyTable[400];
extern uint8_t SavedFunctionKeys[400];
extern int16_t SerialNumber;

inline char* macro_slot(int k) { return MacroSlots + 128 * k; }
inline char* memory_text(int m) { return MemoryBank + 1024 * m; }

void load_builtin_messages(const char* call_sign);

}  // namespace kenbey
