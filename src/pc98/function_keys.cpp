/*
 * Keeps every key's definition in one flat byte table and turns key events into the bytes they
 * type. The constructor fills the table and write_all replaces it whole; expand and label look
 * entries up on each call, so a new table takes effect at once. Both use split for F keys, so they
 * agree on where text and label lie.
 */
#include "pc98/function_keys.h"

#include <cstring>

namespace pc98 {

namespace {

constexpr const char* kConsoleLabels[10] = {" C1  ", " CU  ", " CA  ", " S1  ", " SU  ",
                                            "VOID ", " NWL ", " INS ", " REP ", " ^Z  "};

// Codes of the other keys, in KeyEvent order from kUp.
constexpr uint8_t kOtherKeyCodes[10] = {0x0B, 0x0A, 0x08, 0x0C, 0x12, 0x7F, 0x1E, 0, 0, 0};

// The bytes an F-key entry types, and where its label is.
struct Entry {
  const uint8_t* text;
  size_t text_size;
  const uint8_t* label;
  size_t label_size;
};

// The result points into the caller's entry and copies nothing, so it is valid only as long as the
// table.
Entry split(const uint8_t* entry) {
  if (entry[0] == FunctionKeys::kLabelMark)
    return {entry + 6, FunctionKeys::kKeyBytes - 6, entry + 1, 5};
  return {entry, FunctionKeys::kKeyBytes, entry, 6};
}

}  // namespace

FunctionKeys::FunctionKeys() {
  for (int n = 0; n < 10; ++n) {
    uint8_t* entry = &table[n * kKeyBytes];
    entry[0] = kLabelMark;
    // Bytes 6-15 stay zero from the table's initializer, so split finds empty text.
    std::memcpy(entry + 1, kConsoleLabels[n], 5);
  }
  for (int k = 0; k < 10; ++k) table[kOtherBase + k * kOtherBytes] = kOtherKeyCodes[k];
}

void FunctionKeys::read_all(uint8_t out[400]) const {
  if (out != nullptr) std::memcpy(out, table.data(), kTableSize);
}

void FunctionKeys::write_all(const uint8_t in[400]) {
  if (in == nullptr) return;
  std::memcpy(table.data(), in, kTableSize);
  ++generation;
}

void FunctionKeys::expand(const KeyEvent& event, Keyboard& keyboard) const {
  const uint8_t* text = nullptr;
  size_t size = 0;
  switch (event.kind) {
    case KeyEvent::kByte:
      keyboard.push(event.value);
      return;
    case KeyEvent::kFunction:
    case KeyEvent::kShiftFunction: {
      if (event.value < 1 || event.value > 10) return;
      size_t base = event.kind == KeyEvent::kShiftFunction ? kShiftBase : 0;
      // SHIFT+F3 starts at 160 + 2 * 16 = 192.
      Entry entry = split(&table[base + (event.value - 1) * kKeyBytes]);
      text = entry.text;
      size = entry.text_size;
      break;
    }
    default: {
      // DEL is five kinds after kUp, so its codes start at 320 + 5 * 8 = 360.
      int index = event.kind - KeyEvent::kUp;
      if (index < 0 || index >= 10) return;
      text = &table[kOtherBase + index * kOtherBytes];
      size = kOtherBytes;
      break;
    }
  }
  // The size limit matters for a full entry, which has no zero before the next key's bytes.
  for (size_t i = 0; i < size && text[i] != 0; ++i) keyboard.push(text[i]);
}

std::string FunctionKeys::label(int n, bool shift) const {
  if (n < 1 || n > 10) return {};
  Entry entry = split(&table[(shift ? kShiftBase : 0) + (n - 1) * kKeyBytes]);
  std::string out;
  for (size_t i = 0; i < entry.label_size && entry.label[i] != 0; ++i) {
    uint8_t c = entry.label[i];
    out.push_back(c < 0x20 ? ' ' : static_cast<char>(c));
  }
  return out;
}

}  // namespace pc98
