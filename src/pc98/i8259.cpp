#include "pc98/i8259.h"

namespace pc98 {

namespace {
int lowest_bit(uint8_t bits) { return bits == 0 ? -1 : __builtin_ctz(bits); }
}  // namespace

void I8259::write(uint16_t port, uint8_t value) {
  if (port == 0x00) {
    if (value & 0x10) {
      // ICW1: start of initialisation.  Bit 0 IC4, bit 1 SNGL.  The datasheet:
      // the mask is cleared, IR7 gets the lowest priority, IRR reads next.
      expect_icw4 = value & 0x01;
      single = value & 0x02;
      init_words_left = 1 + (single ? 0 : 1) + (expect_icw4 ? 1 : 0);
      imr = 0;
      isr = 0;
      irr = 0;
      read_isr = false;
      return;
    }
    if (value & 0x08) {
      // OCW3: bits 1-0 = 10 read IRR, 11 read ISR; other values keep the choice.
      if ((value & 0x03) == 0x02) read_isr = false;
      if ((value & 0x03) == 0x03) read_isr = true;
      return;
    }
    // OCW2: bits 7-5 = 001 non-specific EOI, 011 specific EOI of level
    // bits 2-0.  The rotating modes are not used on this machine.
    uint8_t op = value >> 5;
    if (op == 0x1) end_of_interrupt();
    if (op == 0x3) isr &= static_cast<uint8_t>(~(1u << (value & 7)));
    return;
  }
  if (port == 0x02) {
    if (init_words_left > 0) {
      --init_words_left;  // ICW2 (vector base), ICW3 (cascade), ICW4 (mode)
      return;
    }
    imr = value;  // OCW1
  }
}

uint8_t I8259::read(uint16_t port) const {
  if (port == 0x00) return read_isr ? isr : irr;
  if (port == 0x02) return imr;
  return 0xFF;
}

void I8259::pulse(int irq) { irr |= static_cast<uint8_t>(1u << irq); }

void I8259::set_level(int irq, bool high) {
  uint8_t bit = static_cast<uint8_t>(1u << irq);
  bool was_high = levels & bit;
  if (high) {
    levels |= bit;
    if (!was_high) irr |= bit;  // rising edge
  } else {
    levels &= static_cast<uint8_t>(~bit);
    irr &= static_cast<uint8_t>(~bit);  // withdrawn before it was taken
  }
}

int I8259::pending() const {
  int request = lowest_bit(irr & static_cast<uint8_t>(~imr));
  if (request < 0) return -1;
  int in_service = lowest_bit(isr);
  // Fully nested: only a higher priority (lower number) interrupts a handler.
  if (in_service >= 0 && request >= in_service) return -1;
  return request;
}

void I8259::acknowledge(int irq) {
  uint8_t bit = static_cast<uint8_t>(1u << irq);
  irr &= static_cast<uint8_t>(~bit);
  isr |= bit;
}

void I8259::end_of_interrupt() {
  int highest = lowest_bit(isr);
  if (highest >= 0) isr &= static_cast<uint8_t>(~(1u << highest));
}

}  // namespace pc98
