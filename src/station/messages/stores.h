// The message stores and the built-in messages.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kenbey {

constexpr int kSlotCount = 26;
constexpr int kSlotSize = 128;
constexpr int kCqAreaSize = 4 * kSlotSize;   // the CQ text may run over slots 0 to 3
constexpr int kCqTextLimit = 500;            // characters
constexpr int kMemoryCount = 10;
constexpr int kMemorySize = 1024;
constexpr int kFunctionKeyTableSize = 400;
constexpr int kFunctionKeyEntry = 16;        // F n at 16 (n - 1): 15 characters and a zero

extern char MacroSlots[kSlotCount * kSlotSize];     // slot k at 128k
extern char MemoryBank[kMemoryCount * kMemorySize]; // memory m at 1024m
extern uint8_t FunctionKeyTable[kFunctionKeyTableSize];
extern uint8_t SavedFunctionKeys[kFunctionKeyTableSize];
extern int16_t SerialNumber;

inline char* macro_slot(int k) { return MacroSlots + kSlotSize * k; }
inline char* memory_text(int m) { return MemoryBank + kMemorySize * m; }
// The text F n (1 to 10) types, zero-terminated within its 16 bytes.
inline char* function_key_text(int n) {
  return reinterpret_cast<char*>(FunctionKeyTable + kFunctionKeyEntry * (n - 1));
}

void load_builtin_messages(const char* call_sign);

}  // namespace kenbey
