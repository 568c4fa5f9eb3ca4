// The PC-9801's system 8255 PPI: ports 31h (A: DIP switches), 33h (B: inputs,
// among them the RS-232C CS line), 35h (C: outputs, among them the RS-232C
// interrupt enables and the buzzer) and 37h (control word / bit set-reset).
//
// Port B, bit 6: the RS-232C CS line, set while CS is OFF (the line's
// inverted level, as the receivers deliver it).
// Port C: bit 0 RxRDY interrupt enable, bit 1 TxEMPTY interrupt enable,
//         bit 2 TxRDY interrupt enable, bit 3 buzzer (0 sounds, 1 silent);
//         bits 4-7 other system outputs, kept as written.
#pragma once

#include <cstdint>

namespace pc98 {

class I8255 {
 public:
  static constexpr uint8_t kEnableRxRdy = 0x01;
  static constexpr uint8_t kEnableTxEmpty = 0x02;
  static constexpr uint8_t kEnableTxRdy = 0x04;
  static constexpr uint8_t kBuzzerOff = 0x08;
  static constexpr uint8_t kCsOff = 0x40;  // port B

  // `cs_on`: the RS-232C CS input at the time of the read.
  uint8_t read(uint16_t port, bool cs_on) const;
  void write(uint16_t port, uint8_t value);

  bool buzzer_on() const { return !(port_c & kBuzzerOff); }

  uint8_t port_a = 0x00;
  uint8_t port_c = kBuzzerOff;  // silent, no RS-232C interrupts
  uint8_t control = 0x92;       // mode 0: A and B in, C out (as the BIOS sets it)
};

}  // namespace pc98
