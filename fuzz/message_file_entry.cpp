/*
 * Loads the input as a message file into the global text stores, then looks for a zero byte inside
 * the bounds of each text. The stores outlive a call, so they are set to a known state before the
 * load, and the station exists before the file is written to it.
 */
#include "message_file_entry.h"

#include <cstring>
#include <exception>
#include <string>

#include "messages/messages.h"
#include "messages/stores.h"
#include "station_checks.h"
#include "support/harness.h"

namespace kenbey_fuzz {

namespace {

// Looks at no more than the given bytes, so a text without an end is reported rather than read
// past.
bool terminated_within(const void* store, size_t bytes) {
  return std::memchr(store, 0, bytes) != nullptr;
}

const char* store_fault() {
  using namespace kenbey;
  // The CQ text may run over slots 0 to 3, never past its limit.
  if (!terminated_within(MacroSlots, kCqTextLimit + 1)) return "CQ text past its limit";
  for (int k = 4; k < kSlotCount; ++k)
    if (!terminated_within(macro_slot(k), kSlotSize)) return "a slot text without its end";
  for (int m = 0; m < kMemoryCount; ++m)
    if (!terminated_within(memory_text(m), kMemorySize)) return "a memory text without its end";
  // Keys count from 1: key n ends at index kFunctionKeyEntry * n - 1, and that last byte must be
  // zero.
  for (int n = 1; n <= 10; ++n)
    if (FunctionKeyTable[kFunctionKeyEntry * n - 1] != 0) return "a function key without its end";
  return nullptr;
}

}  // namespace

const char* message_file_entry(const uint8_t* data, size_t size) {
  kenbey::load_builtin_messages("JA1ZZZ");
  std::memset(kenbey::MemoryBank, 0, sizeof kenbey::MemoryBank);
  std::memset(kenbey::FunctionKeyTable, 0, sizeof kenbey::FunctionKeyTable);

  kenbey_test::TestStation station;
  station.write_file("FUZZ.RTY", std::string(reinterpret_cast<const char*>(data), size));
  int result = 0;
  try {
    result = kenbey::load_message_file("FUZZ.RTY");
  } catch (const std::exception&) {
    return "load_message_file waited for something that never comes";
  }
  // The file was just written, so a non-zero result is a fault whatever its contents.
  if (result != 0) return "a readable message file reported as unreadable";
  if (const char* fault = store_fault()) return fault;
  return open_file_fault(station.machine);
}

}  // namespace kenbey_fuzz
