/*
 * Feeds the input to a fresh console in equal pieces and returns the first broken rule as text.
 * The cursor and attributes are checked after every write, the character planes once at the end.
 * Nothing is kept between calls, as the console and its video memory are made anew.
 */
#include "console_entry.h"

#include <algorithm>
#include <memory>

#include "pc98/console.h"
#include "pc98/text_vram.h"

namespace kenbey_fuzz {

namespace {

using pc98::TextVram;

// Every two-byte character is a left half followed by its right half on the
// same row, both holding the same code; no half stands alone.
const char* halves_fault(const TextVram& vram) {
  for (int row = 0; row < TextVram::kRows; ++row) {
    for (int column = 0; column < TextVram::kColumns; ++column) {
      const int cell = row * TextVram::kColumns + column;
      switch (vram.halves[cell]) {
        case TextVram::kSingle:
          break;
        case TextVram::kLeftHalf:
          if (column == TextVram::kColumns - 1 || vram.halves[cell + 1] != TextVram::kRightHalf)
            return "a left half without its right half";
          // Comparing here covers both halves, so the right-half case below need only look for its
          // partner.
          if (vram.chars[cell] != vram.chars[cell + 1]) return "the halves of a character differ";
          break;
        case TextVram::kRightHalf:
          if (column == 0 || vram.halves[cell - 1] != TextVram::kLeftHalf)
            return "a right half without its left half";
          break;
        default:
          return "a halves cell holds an unknown value";
      }
    }
  }
  return nullptr;
}

const char* console_fault(const pc98::Console& console) {
  if (console.cursor_row < 0 || console.cursor_row >= TextVram::kRows) return "cursor row off the screen";
  if (console.cursor_column < 0 || console.cursor_column >= TextVram::kColumns)
    return "cursor column off the screen";
  if (console.colour > 7) return "colour out of range";
  // Bits 0 to 4 are the ones allowed; 0x20 or above is a fault.
  if (console.effects & ~0x1F) return "unknown effect bits";
  return nullptr;
}

}  // namespace

const char* console_entry(const uint8_t* data, size_t size) {
  if (size == 0) return nullptr;
  // The low six bits give 1 to 64 bytes: 0x45 & 0x3F is 5, so pieces of 6. This byte is then
  // skipped and does not reach the console.
  const size_t piece = (data[0] & 0x3F) + 1;
  ++data;
  --size;

  auto vram = std::make_unique<TextVram>();
  pc98::Console console(*vram);
  for (size_t at = 0; at < size; at += piece) {
    console.write(data + at, std::min(piece, size - at));
    if (const char* fault = console_fault(console)) return fault;
  }
  if (const char* fault = halves_fault(*vram)) return fault;
  return nullptr;
}

}  // namespace kenbey_fuzz
