// Intel 8259A programmable interrupt controller: the PC-9801's master, ports
// 00h (ICW1, OCW2, OCW3; reads IRR or ISR) and 02h (ICW2-4, OCW1 the mask;
// reads the mask).
//
// Modelled: fully nested mode with fixed priority (IR0 highest), edge-
// triggered inputs, the mask, non-specific and specific EOI, and OCW3's choice
// of IRR or ISR for reads of 00h.  The initialisation words are accepted and
// otherwise ignored: the PC-9801 BIOS has programmed the master before any
// program runs, and a program that re-initialises it gets the same set-up.
//
// Edge-triggered as on the PC-9801: a rising edge on IRn sets its IRR bit; the
// bit clears when the CPU acknowledges it.  As the datasheet says, the input
// must still be high at the acknowledge, so a request whose level falls again
// first (the 8251A's RxRDY cleared by reading the data) is withdrawn
// (set_level).  The timer's pulse edges are latched (pulse).
#pragma once

#include <cstdint>

namespace pc98 {

class I8259 {
 public:
  // At boot MS-DOS leaves the master with everything masked but the keyboard
  // (IR1) and the slave cascade (IR7).  The tick (IR0) and the RS-232C
  // port (IR4) are masked until a program takes them over.
  static constexpr uint8_t kBootMask = 0x7D;

  void write(uint16_t port, uint8_t value);
  uint8_t read(uint16_t port) const;

  // Inputs.  pulse: a rising edge (the 8253's output).  set_level: an input
  // that follows a level (the 8251A's ready lines through the 8255); a rising
  // edge raises the request, a low level withdraws it.
  void pulse(int irq);
  void set_level(int irq, bool high);

  // The request the CPU would take now (IRR & ~IMR above everything in
  // service), or -1.
  int pending() const;
  // INTA: the request moves from IRR to ISR.
  void acknowledge(int irq);
  // Non-specific EOI: clears the highest-priority bit in service.
  void end_of_interrupt();

  uint8_t irr = 0;   // interrupt request register
  uint8_t isr = 0;   // in-service register
  uint8_t imr = kBootMask;
  uint8_t levels = 0;        // present input levels of the level-followed lines
  bool read_isr = false;     // OCW3 RR/RIS: false IRR, true ISR
  int init_words_left = 0;   // ICW2.. still expected on port 02h
  bool expect_icw4 = false;
  bool single = false;
};

}  // namespace pc98
