#include "pc98/i8255.h"

namespace pc98 {

uint8_t I8255::read(uint16_t port, bool cs_on) const {
  switch (port) {
    case 0x31: return port_a;
    case 0x33: return cs_on ? 0x00 : kCsOff;  // the other inputs of B read 0 here
    case 0x35: return port_c;
    default: return 0xFF;  // the control register cannot be read
  }
}

void I8255::write(uint16_t port, uint8_t value) {
  if (port == 0x35) {
    port_c = value;
  } else if (port == 0x37) {
    if (value & 0x80) {
      // Mode set.  The datasheet clears every output on a mode write; the
      // BIOS's mode is the only one used, so the outputs are kept.
      control = value;
    } else {
      // Bit set/reset: bits 3-1 select the bit of port C, bit 0 the value.
      uint8_t bit = static_cast<uint8_t>(1u << ((value >> 1) & 7));
      if (value & 1)
        port_c |= bit;
      else
        port_c &= static_cast<uint8_t>(~bit);
    }
  } else if (port == 0x31) {
    port_a = value;
  }
}

}  // namespace pc98
