// The line engine as the rest of the station reaches it: the port, the tick,
// the transmit and receive paths.
#pragma once
#include <cstdint>

namespace kenbey {

// Serial port, tick and interrupts.
extern volatile uint8_t TickCounter;
extern uint8_t LineDirection;   // 0 receive, FFh transmit
int tick_install();
int tick_remove();
void baud_clock_set();
void line_open();
void line_close();
uint16_t line_command(uint8_t mask, uint8_t value);
uint8_t tick_read();
void wait_tenths(int16_t n);
void io_delay();
void tick_handler();
void break_handler();

// Transmit path.
void line_enter_transmit();
// Queue one character for sending (shown in the traffic window at once).
// Waits for room while the transmit text is full.
void tx_put_char(uint8_t c);
int tx_backlog();   // 0 when nothing queued remains, else 1
void tx_step();
// While tx_put_char waits for room it polls the keyboard; this returns 1 once
// the operator pressed ! during such a wait (the rest of a file is abandoned),
// and clears the flag.
int tx_abandoned();

// Receive path.
void line_enter_receive();
void receive_handler();
void rx_step();
void history_put(uint8_t c);
// A consistent copy of the received-text history, zero-terminated.
const char* history_text();

}  // namespace kenbey
