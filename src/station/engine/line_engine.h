// The line engine as the rest of the station reaches it: the port, the tick,
// the transmit and receive paths.
//
// Three flows of control share these stores: the foreground, tick_handler
// (IR0, vector 08h) and receive_handler (IR4, vector 0Ch).  The rings have one
// producer and one consumer each; the producer stores the data before it
// advances its index with one 16-bit store.
#pragma once
#include <cstdint>

#include "base/io_delay.h"
#include "platform/platform.h"

namespace kenbey {

// ---- serial port, tick and interrupts ---------------------------------------
extern volatile uint8_t TickCounter;    // +1 per tick, wraps 255 -> 0
extern uint8_t ClockPrescaler;          // ticks since the last clock_update; 100 at load
extern volatile uint8_t LineDirection;  // 0 receive, FFh (any non-zero) transmit
extern uint8_t CommandShadow;           // the last command byte given to the 8251A

struct VectorHook {
  bool hooked = false;
  platform::InterruptHandler saved = nullptr;
};
extern VectorHook TickHook;   // vector 08h
extern VectorHook LineHook;   // vector 0Ch

int tick_install();     // 0 hooked now, 1 already hooked
int tick_remove();      // 0 unhooked now, 1 was not hooked
void baud_clock_set();
void line_open();
void line_close();
// New command byte: value where mask has ones, CommandShadow elsewhere.
// Returns the previous command byte.
uint16_t line_command(uint8_t mask, uint8_t value);
uint8_t tick_read();
void wait_tenths(int16_t n);   // n tenths of a second on the tick; n < 1 returns at once
void tick_handler();
void break_handler();

// ---- transmit path ------------------------------------------------------------
constexpr uint16_t kTransmitTextSize = 8192;
struct TransmitTextRing {
  uint8_t characters[kTransmitTextSize];
  volatile uint16_t put;   // written by the foreground only
  volatile uint16_t get;   // written by tx_step only
};
extern TransmitTextRing TransmitText;

constexpr uint16_t kCodeQueueSize = 16;
struct CodeQueueRing {
  uint8_t codes[kCodeQueueSize];
  uint16_t put;
  uint16_t get;
};
extern CodeQueueRing CodeQueue;

extern int16_t LineColumn;   // position of the last character on the line sent, 0 after a line end
extern int16_t IdleCount;    // ready ticks in a row with nothing to send, 0 to 48

void line_enter_transmit();
// Queue one character for sending (shown in the traffic window at once), with
// the automatic line breaks and the tripled end mark.  While the transmit text
// is full it waits for room, the tick going on; the ! key pressed during such a
// wait, or before it, drops everything queued (as line_enter_transmit's
// clearing does) and sets the flag of tx_abandoned.  The keys typed before the
// ! go with it; those after it wait in KeyAhead (base/keys.h) for key_read.
void tx_put_char(uint8_t c);
// Characters waiting in the transmit text: 0 when it is empty.
int tx_backlog();
void tx_step();
// 1 once the ! key abandoned the queued text during a wait of tx_put_char,
// else 0; reading clears it (so does line_enter_transmit).  A caller
// queueing a long text checks it after each character and stops.
int tx_abandoned();

// ---- receive path -------------------------------------------------------------
constexpr uint16_t kReceiveRingSize = 512;
struct ReceiveRingStore {
  uint8_t codes[kReceiveRingSize];
  volatile uint16_t put;   // written by receive_handler only
  volatile uint16_t get;   // written by rx_step only
};
extern ReceiveRingStore ReceiveRing;

constexpr int kHistoryLength = 2001;
extern char ReceiveHistory[kHistoryLength + 1];   // oldest first, newest at 2000, then 0

void line_enter_receive();
void receive_handler();
void rx_step();
void history_put(uint8_t c);
// A consistent copy of ReceiveHistory (2001 characters and a 0), taken with
// the tick held off; valid until the next call.
const char* history_text();

}  // namespace kenbey
