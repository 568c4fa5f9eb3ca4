// The 8251A RS-232C port, the 8253 tick and baud clock, the 8259A masks and
// the two interrupt handlers' installation.
#include "engine/line_engine.h"
#include "platform/platform.h"
#include "screen/status_cells.h"

namespace kenbey {

volatile uint8_t TickCounter = 0;
uint8_t ClockPrescaler = 100;   // above 10: the very first tick refreshes the clock
volatile uint8_t LineDirection = 0;
uint8_t CommandShadow = 0;
VectorHook TickHook;
VectorHook LineHook;

namespace {

constexpr uint16_t kPicCommand = 0x00;   // master 8259A
constexpr uint16_t kPicMask = 0x02;
constexpr uint16_t kUsartCommandStatus = 0x32;   // 8251A: mode and command written, status read
constexpr uint16_t kSystemPortC = 0x35;   // bits 0-2: RS-232C RxRDY, TxEMPTY, TxRDY interrupt enables
constexpr uint16_t kCounter0 = 0x71;
constexpr uint16_t kCounter2 = 0x75;
constexpr uint16_t kTimerControl = 0x77;

constexpr uint8_t kMaskIr0 = 0x01;
constexpr uint8_t kMaskIr4 = 0x10;

constexpr uint8_t kVectorTick = 0x08;
constexpr uint8_t kVectorLine = 0x0C;
constexpr uint8_t kVectorBreak = 0x23;

// Bit 7 of 0000:0501h: set on the 8 MHz family (8253 fed with 1.9968 MHz),
// clear on the 5 and 10 MHz family (2.4576 MHz).
bool eight_megahertz_family() { return (platform::bios_work_byte(0x501) & 0x80) != 0; }

// One interrupt mask bit, read-modify-write with io_delay as the 8259A wants.
void pic_mask_bit(uint8_t bit, bool masked) {
  uint8_t mask = platform::port_in(kPicMask);
  io_delay();
  platform::port_out(kPicMask, masked ? (mask | bit) : (mask & ~bit));
  io_delay();
}

}  // namespace

void break_handler() {}

void tick_handler() {
  // Entered with the interrupt flag clear; IR0 stays in service until the end
  // of interrupt below, so nothing else runs inside.
  TickCounter = static_cast<uint8_t>(TickCounter + 1);
  if (ClockPrescaler > 10) {
    clock_update();
    ClockPrescaler = 0;
  }
  ++ClockPrescaler;
  if (LineDirection != 0) {
    tx_step();
  } else {
    rx_step();
  }
  platform::port_out(kPicCommand, 0x20);   // non-specific end of interrupt
}

int tick_install() {
  if (TickHook.hooked) return 1;
  TickHook.saved = platform::dos_get_vector(kVectorTick);
  platform::dos_set_vector(kVectorTick, tick_handler);
  // Ctrl-C and break requests are ignored while the station runs.
  platform::dos_set_vector(kVectorBreak, break_handler);
  TickHook.hooked = true;

  uint16_t divisor = eight_megahertz_family() ? 19968 : 24576;   // exactly 100 Hz
  platform::port_out(kTimerControl, 0x36);   // counter 0, LSB then MSB, mode 3, binary
  io_delay();
  platform::port_out(kCounter0, static_cast<uint8_t>(divisor & 0xFF));
  io_delay();
  platform::port_out(kCounter0, static_cast<uint8_t>(divisor >> 8));
  io_delay();

  uint16_t saved = platform::cpu_save_disable();
  pic_mask_bit(kMaskIr0, false);
  platform::cpu_restore(saved);
  return 0;
}

int tick_remove() {
  if (!TickHook.hooked) return 1;
  uint16_t saved = platform::cpu_save_disable();
  pic_mask_bit(kMaskIr0, true);
  platform::cpu_restore(saved);
  platform::dos_set_vector(kVectorTick, TickHook.saved);
  TickHook.hooked = false;
  return 0;
}

void baud_clock_set() {
  platform::port_out(kTimerControl, 0xB6);   // counter 2, LSB then MSB, mode 3, binary
  io_delay();
  // 16 x 45.45 baud: 1.9968 MHz / 2746 or 2.4576 MHz / 3380.
  uint16_t divisor = eight_megahertz_family() ? 2746 : 3380;
  platform::port_out(kCounter2, static_cast<uint8_t>(divisor & 0xFF));
  io_delay();
  platform::port_out(kCounter2, static_cast<uint8_t>(divisor >> 8));
  io_delay();
}

void line_open() {
  platform::cpu_disable();
  platform::port_out(kPicMask, platform::port_in(kPicMask) | kMaskIr4);

  // The 8251A may be waiting for a mode byte, a command byte or a sync
  // character: three zeros bring it to the command state from any of them,
  // then the internal reset (40h) makes the next byte a mode byte.
  for (int i = 0; i < 3; ++i) {
    platform::port_out(kUsartCommandStatus, 0x00);
    io_delay();
  }
  platform::port_out(kUsartCommandStatus, 0x40);
  io_delay();
  platform::port_out(kUsartCommandStatus, 0x82);   // x16 clock, 5 bits, no parity, 1.5 stop bits
  io_delay();
  platform::port_out(kUsartCommandStatus, 0x30);   // error reset, RTS
  CommandShadow = 0x30;

  if (!LineHook.hooked) {
    LineHook.saved = platform::dos_get_vector(kVectorLine);
    platform::dos_set_vector(kVectorLine, receive_handler);
    LineHook.hooked = true;
  }

  // Ends with the command byte 16h; line_command enables interrupts, so the
  // tick runs from here on (IR4 is still masked).
  line_enter_receive();

  uint8_t enables = platform::port_in(kSystemPortC);
  platform::port_out(kSystemPortC, static_cast<uint8_t>((enables & ~0x07) | 0x01));   // RxRDY only
  platform::port_out(kPicMask, platform::port_in(kPicMask) & ~kMaskIr4);
  platform::cpu_enable();
}

void line_close() {
  platform::port_out(kUsartCommandStatus, 0x00);   // transmitter, receiver, DTR and RTS off
  if (LineHook.hooked) {
    platform::dos_set_vector(kVectorLine, LineHook.saved);
    platform::cpu_disable();
    platform::port_out(kPicMask, platform::port_in(kPicMask) | kMaskIr4);
    platform::cpu_enable();
    LineHook.hooked = false;
  }
}

uint16_t line_command(uint8_t mask, uint8_t value) {
  // receive_handler writes CommandShadow to the port on its own.
  platform::cpu_disable();
  uint8_t previous = CommandShadow;
  uint8_t command = static_cast<uint8_t>((value & mask) | (previous & ~mask));
  CommandShadow = command;
  platform::port_out(kUsartCommandStatus, command);
  platform::cpu_enable();
  return previous;
}

uint8_t tick_read() { return TickCounter; }

void wait_tenths(int16_t n) {
  if (n < 1) return;
  int32_t changes = 10 * static_cast<int32_t>(n);
  for (int32_t i = 0; i < changes; ++i) {
    uint8_t t = tick_read();
    while (tick_read() == t) platform::cpu_halt();
  }
}

}  // namespace kenbey
