// The hardware half of the platform: CPU, ports, vectors, text video memory,
// the calendar BIOS and the BIOS work area, forwarded to the attached machine.
//
// Each call that the CPU would make through an instruction with side effects
// (IN, OUT, CLI, STI, POPF, HLT, INT) is an interrupt boundary: the machine
// delivers what is due first.  Text video memory and the BIOS work area are
// plain memory and are not.
#include <cstdio>
#include <cstdlib>

#include "pc98/machine.h"
#include "platform/attach.h"
#include "platform/platform.h"

namespace platform {

namespace {
pc98::Machine* attached = nullptr;
constexpr uint16_t kInterruptFlag = 0x0200;  // IF in FLAGS
}  // namespace

void attach(pc98::Machine* machine) { attached = machine; }

pc98::Machine& machine() {
  if (!attached) {
    std::fputs("kenbey: a platform call with no machine attached\n", stderr);
    std::abort();
  }
  return *attached;
}

uint8_t port_in(uint16_t port) {
  pc98::Machine& m = machine();
  m.service();
  return m.port_in(port);
}

void port_out(uint16_t port, uint8_t value) {
  pc98::Machine& m = machine();
  m.service();
  m.port_out(port, value);
}

void cpu_disable() {
  pc98::Machine& m = machine();
  m.service();
  m.interrupt_flag = false;
}

void cpu_enable() {
  pc98::Machine& m = machine();
  m.service();
  m.interrupt_flag = true;
  m.service();  // what was held back comes in right after STI
}

uint16_t cpu_save_disable() {
  pc98::Machine& m = machine();
  m.service();
  uint16_t saved = m.interrupt_flag ? kInterruptFlag : 0;
  m.interrupt_flag = false;
  return saved;
}

void cpu_restore(uint16_t saved) {
  pc98::Machine& m = machine();
  m.service();
  m.interrupt_flag = (saved & kInterruptFlag) != 0;
  m.service();
}

void cpu_halt() {
  pc98::Machine& m = machine();
  m.service();
  m.idle_wait();
}

void cpu_spin(uint32_t microseconds) {
  machine().spin(static_cast<int64_t>(microseconds) * 1000);
}

uint8_t bios_work_byte(uint16_t offset) {
  pc98::Machine& m = machine();
  return offset < m.low_memory.size() ? m.low_memory[offset] : 0;
}

uint16_t vram_read(uint16_t byte_offset) { return machine().vram.read_char(byte_offset); }

void vram_write(uint16_t byte_offset, uint16_t word) {
  machine().vram.write_char(byte_offset, word);
}

void calendar_read(uint8_t out[6]) {
  pc98::Machine& m = machine();
  m.service();
  m.calendar.read(out);
}

InterruptHandler dos_get_vector(uint8_t vector) {
  pc98::Machine& m = machine();
  m.service();
  return m.vectors[vector];
}

void dos_set_vector(uint8_t vector, InterruptHandler handler) {
  pc98::Machine& m = machine();
  m.service();
  // MS-DOS sets the two words with interrupts off: no half-set vector is
  // ever taken.
  m.vectors[vector] = handler;
}

}  // namespace platform
