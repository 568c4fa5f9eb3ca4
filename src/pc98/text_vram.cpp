#include "pc98/text_vram.h"

namespace pc98 {

// Offsets past the 80 x 25 cells (the rest of the 4 KiB segment) read 0 and
// take no writes.
uint16_t TextVram::read_char(uint16_t byte_offset) const {
  unsigned index = byte_offset / 2u;
  return index < static_cast<unsigned>(kCells) ? chars[index] : 0;
}

void TextVram::write_char(uint16_t byte_offset, uint16_t word) {
  unsigned index = byte_offset / 2u;
  if (index >= static_cast<unsigned>(kCells)) return;
  chars[index] = word;
  halves[index] = kSingle;
  ++generation;
}

}  // namespace pc98
